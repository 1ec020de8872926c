/*
 * Runs the user-group commands of the CLI against a fake server and checks both ends: the text the
 * user sees and the requests the server receives. A test saves a login, queues a reply where the
 * output depends on one, runs the command, then reads the recorded requests back in the order they
 * were sent. Refused flags must leave that record empty. The list tests cover paging, filters and
 * the exact column layout of the table.
 */
#include <string>
#include <vector>

#include "tests/e2e/access_rule.h"
#include "tests/e2e/cli_test.h"

namespace testkit {
namespace {

using UserGroup = manager::WebManager::UserGroup;
using GroupData = manager::WebManager::CommonData::UserGroupListData;

constexpr const char* kBadNetworkGroup =
    "invalid network group ID. Please check again and group ID should be numbers only";

using UserGroupTest = CliTest;

TEST_F(UserGroupTest, CreateAndUpdateValidateBeforeTheRequiredName) {
  struct Case {
    std::vector<std::string> flags;
    std::string error;
  };
  // Each row but the last breaks one rule or two, and the error tells which check ran first.
  // 9223372036854775808 is one more than a signed 64-bit integer holds. "-5,+5" passes as numbers,
  // so that row fails on the enable mode instead. Empty entries are refused in -n but not in -u:
  // "x,,y" gets as far as the clock check and ",," as far as the required flag.
  const std::vector<Case> cases = {
      {{"-n", "x"}, kBadNetworkGroup},
      {{"-n", "1,,2"}, kBadNetworkGroup},
      {{"-n", "1, 2"}, kBadNetworkGroup},
      {{"-n", "9223372036854775808"}, kBadNetworkGroup},
      // The IDs are checked before the rule.
      {{"-n", "1,", "--enabled", "yes"}, kBadNetworkGroup},
      {{"-n", "-5,+5", "--enabled", "yes"},
       "invalid enable mode 'yes'. Must be one of: 'true', 'false'"},
      {{"--value-unit", "MB"}, "invalid value unit 'MB'. Must be one of: 'mb', 'gb'"},
      {{"-s", "", "-u", "x,,y"},
       "invalid clock period start time format. Please use HH:MM:SS (00:00:00-23:59:59)"},
      {{"-n", "1", "-u", ",,"}, "required flag(s) \"group-name\" not set"},
  };
  // With a login in place, a missing one cannot be the reason for a failure below.
  SaveLogin();
  for (const std::string command : {"create", "update"}) {
    for (const auto& c : cases) {
      auto args = Args({"user-group", command}, c.flags);
      SCOPED_TRACE(testing::PrintToString(args));
      auto r = Run(args);
      EXPECT_EQ(r.out, "");
      EXPECT_FAILS_WITH(r, c.error);
    }
  }
  // Read once after all the runs: neither command may have reached the server with any of these
  // flags.
  EXPECT_EQ(fake.Methods(), std::vector<std::string>{});
}

// Network IDs keep their sign and leading zeros, so "007" is not turned into 7. In the user list
// "ann,, bob" the empty entry is dropped while the space before bob stays. Weekdays count from
// Monday, which puts friday in the fifth place.
TEST_F(UserGroupTest, CreateSendsTheListsAsTypedAndTheRule) {
  SaveLogin("tok");
  EXPECT_SUCCEEDS_WITH(Run({"user-group", "create", "-g", "staff", "-n", "+7,007,-1", "-u",
                            "ann,, bob", "--enabled", "true", "-t", "metered", "-w", "friday"}),
                       "Successfully created new user group 'staff'\n");
  EXPECT_SUCCEEDS_WITH(Run({"user-group", "create", "--group-name", "empty"}),
                       "Successfully created new user group 'empty'\n");
  auto calls = fake.Requests("CreateUserGroup");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].authorization, "tok");
  EXPECT_TRUE(RequestIs(calls[0], R"(group_name: "staff"
      network_groups: ["+7", "007", "-1"] group_users: ["ann", " bob"]
      access_control { enabled: true
        time_rule { weekdays: [false, false, false, false, true, false, false]
                    start_time: "00:00:00" end_time: "23:59:59" }
        traffic_rule { limit_type: "metered" period_length: 1 period_unit: "month"
                       traffic_limit: 9999 traffic_limit_unit: "gb" } })"));
  EXPECT_TRUE(RequestIs(calls[1], std::string(R"(group_name: "empty" )") + kDefaultRule));
}

// An update does not merge with what the server holds: a flag left out is sent as empty or
// default, so naming only the group asks for empty lists and a disabled rule.
TEST_F(UserGroupTest, UpdateSendsTheWholeNewState) {
  SaveLogin("tok");
  EXPECT_SUCCEEDS_WITH(Run({"user-group", "update", "-g", "staff"}),
                       "User group updated successfully.\n");
  EXPECT_SUCCEEDS_WITH(Run({"user-group", "update", "--group-name", "staff", "--network-groups",
                            "3", "--users", "ann", "--enabled", "true", "--limit-type",
                            "quota-based", "--value", "50", "--value-unit", "mb"}),
                       "User group updated successfully.\n");
  auto calls = fake.Requests("UpdateUserGroup");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].authorization, "tok");
  // Lists not given go out empty and the rule falls back to the default, switched off.
  EXPECT_TRUE(RequestIs(calls[0], std::string(R"(old_group_name: "staff" )") + kDefaultRule));
  // In protobuf text format a repeated field may be given one value without brackets, so "3" here
  // means a list of one.
  EXPECT_TRUE(RequestIs(calls[1], R"(old_group_name: "staff"
      network_groups: "3" group_users: "ann"
      access_control { enabled: true
        time_rule { weekdays: [true, true, true, true, true, true, true]
                    start_time: "00:00:00" end_time: "23:59:59" }
        traffic_rule { limit_type: "quota-based" period_length: 1 period_unit: "month"
                       traffic_limit: 50 traffic_limit_unit: "mb" } })"));
}

// For delete, -n is the group's name, whereas create and update take network group IDs under the
// same letter.
TEST_F(UserGroupTest, DeleteSendsTheName) {
  SaveLogin("tok");
  EXPECT_SUCCEEDS_WITH(Run({"user-group", "delete", "-n", "old staff"}),
                       "Successfully deleted user group 'old staff'\n");
  auto calls = fake.Requests("DeleteUserGroup");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].authorization, "tok");
  EXPECT_TRUE(RequestIs(calls[0], R"(group_name: "old staff")"));
}

// The filter is split like the lists of create, with empty entries dropped and spaces kept, but it
// is not checked for numbers: "x" is sent, where create would refuse it.
TEST_F(UserGroupTest, ListSendsTheFilterAndSplitsTheNetworkGroups) {
  SaveLogin("tok");
  ASSERT_EQ(Run({"user-group", "list"}).status, 0);
  ASSERT_EQ(Run({"user-group", "list", "--page", "3", "--page-size", "10", "--filter", "tmp",
                 "--network-group", "1,,x, 2"})
                .status,
            0);
  auto calls = fake.Requests("GetUserGroupList");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].authorization, "tok");
  EXPECT_TRUE(RequestIs(calls[0], "page: 1 page_size: 50"));
  EXPECT_TRUE(RequestIs(calls[1], R"(page: 3 page_size: 10 filter_name: "tmp"
      network_groups: ["1", "x", " 2"])"));
}

// The total is independent of the rows, which the caller adds with add_data, so a reply can claim
// 51 groups and carry two.
UserGroup::ListFilterResponse GroupReply(uint64_t total, uint64_t page, uint64_t pageSize) {
  UserGroup::ListFilterResponse reply;
  reply.set_total(total);
  reply.set_page(page);
  reply.set_page_size(pageSize);
  return reply;
}

// Without rows a column is as wide as its title plus two spaces. The dashes match the title's
// length, also when rows widen the column.
constexpr const char* kEmptyGroupTable =
    "GROUP NAME  NETWORK GROUP  USERS\n"
    "----------  -------------  -----\n";

// Padding counts letters, not bytes: "émpty" takes six bytes but is padded as five. A group
// without lists shows [] in both cells.
TEST_F(UserGroupTest, ListPrintsRowsEndingInATabAndThePageLine) {
  auto full = GroupReply(51, 2, 50);
  GroupData* staff = full.add_data();
  staff->set_group_name("staff");
  auto* lan = staff->add_network_groups();
  lan->set_network_group_id("7");
  lan->add_networks()->set_network_id("n1");
  staff->add_group_users()->set_username("ann");
  staff->add_group_users()->set_username("bob");
  staff->mutable_access_control()->set_enabled(true);  // not shown
  full.add_data()->set_group_name("émpty");

  struct Case {
    std::string name;
    UserGroup::ListFilterResponse reply;
    std::string out;
  };
  // The page count is the total divided by the reply's page size, rounded up: 51 by 50 gives 2. A
  // page size of 0 gives 0 pages instead of a division by zero. That row also shows that the size
  // asked for, 50 by default, plays no part, as 5 by 50 would give 1.
  const std::vector<Case> cases = {
      // Every row ends in a tab, so its last cell is padded too; the header's last word is not.
      {"two groups", full,
       "\nTotal User Groups: 51\n\n"
       "GROUP NAME  NETWORK GROUP                                           USERS\n"
       "----------  -------------                                           -----\n"
       "staff       [network_group_id: \"7\" networks: { network_id: \"n1\" }]  "
       "[username: \"ann\" username: \"bob\"]  \n"
       "émpty       []                                                      "
       "[]                                 \n"
       "\nPage 2 of 2 (Page Size: 50)\n"},
      {"page size 0", GroupReply(5, 1, 0),
       std::string("\nTotal User Groups: 5\n\n") + kEmptyGroupTable +
           "\nPage 1 of 0 (Page Size: 0)\n"},
      {"no groups", GroupReply(0, 1, 50),
       std::string("\nTotal User Groups: 0\n\n") + kEmptyGroupTable +
           "\nPage 1 of 0 (Page Size: 50)\n"},
  };
  SaveLogin();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.Reply("GetUserGroupList", c.reply);
    EXPECT_SUCCEEDS_WITH(Run({"user-group", "list"}), c.out);
  }
}

}  // namespace
}  // namespace testkit
