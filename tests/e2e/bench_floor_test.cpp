// The benchmark compares each list command with a floor client that prints the same bytes with
// the least work (bench/floor_print.h). These tests keep that comparison honest: for the pages
// the benchmark serves, with some awkward text mixed in, REDIDORE and the floor print the same.

#include <functional>
#include <string>
#include <vector>

#include "bench/floor_print.h"
#include "bench/rows.h"
#include "tests/e2e/cli_test.h"

namespace testkit {
namespace {

using BenchFloorTest = CliTest;

// Text that is wider in bytes than in columns, and text the one-line message form escapes.
constexpr const char* kWide = "Zoë Grüße 管理员";
constexpr const char* kQuoted = "lan \"east\\west\" \xC3\xA9t\xC3\xA9\t'x'";

struct ListCase {
  std::string name;
  std::vector<std::string> args;  // the command; the page size follows
  std::string method;
  // Queues the page of `rows` entries on `fake` and returns what the floor prints for it when
  // asked for `pageSize` entries.
  std::function<std::string(FakeManager& fake, int rows, uint64_t pageSize)> serve;
};

std::vector<ListCase> Lists() {
  return {
      {"admin",
       {"admin", "list"},
       "GetAdminUserList",
       [](FakeManager& fake, int rows, uint64_t pageSize) {
         auto reply = bench::AdminList(rows);
         if (rows > 3) reply.mutable_data(3)->set_username(kWide);
         fake.Reply("GetAdminUserList", reply);
         return floorprint::AdminList(reply, pageSize);
       }},
      {"user",
       {"user", "list"},
       "GetRegularUserList",
       [](FakeManager& fake, int rows, uint64_t pageSize) {
         auto reply = bench::UserList(rows);
         if (rows > 3) reply.mutable_data(3)->set_user_group(kWide);
         fake.Reply("GetRegularUserList", reply);
         return floorprint::UserList(reply, pageSize);
       }},
      {"user-group",
       {"user-group", "list"},
       "GetUserGroupList",
       [](FakeManager& fake, int rows, uint64_t pageSize) {
         auto reply = bench::UserGroupList(rows);
         if (rows > 3) {
           auto* group = reply.mutable_data(3);
           group->set_group_name(kWide);
           group->mutable_network_groups(0)->mutable_networks(0)->set_network_name(kQuoted);
           group->mutable_network_groups(0)->add_networks();  // an empty network
           group->add_group_users()->set_username(kWide);
           group->add_group_users();  // an empty user
           reply.mutable_data(4)->clear_network_groups();
           reply.mutable_data(4)->clear_group_users();
         }
         fake.Reply("GetUserGroupList", reply);
         return floorprint::UserGroupList(reply, pageSize);
       }},
      {"network",
       {"network", "list"},
       "GetNetworkList",
       [](FakeManager& fake, int rows, uint64_t pageSize) {
         auto reply = bench::NetworkList(rows);
         if (rows > 3) {
           reply.mutable_data(3)->set_network_name(kWide);
           reply.mutable_data(3)->clear_routed_networks();
         }
         fake.Reply("GetNetworkList", reply);
         return floorprint::NetworkList(reply, pageSize);
       }},
      {"network-group",
       {"network-group", "list"},
       "GetNetworkGroupList",
       [](FakeManager& fake, int rows, uint64_t pageSize) {
         auto reply = bench::NetworkGroupList(rows);
         if (rows > 3) reply.mutable_data(3)->mutable_networks(0)->set_network_name(kWide);
         fake.Reply("GetNetworkGroupList", reply);
         return floorprint::NetworkGroupList(reply, pageSize);
       }},
      {"service-node",
       {"service-node", "list"},
       "GetServiceNodeList",
       [](FakeManager& fake, int rows, uint64_t pageSize) {
         auto reply = bench::ServiceNodeList(rows);
         if (rows > 3) {
           reply.mutable_data(3)->clear_config();
           reply.mutable_data(4)->mutable_config()->set_service_name(kWide);
         }
         fake.Reply("GetServiceNodeList", reply);
         return floorprint::ServiceNodeList(reply, pageSize);
       }},
      {"audit log",
       {"audit", "log"},
       "AuditGetLogList",
       [](FakeManager& fake, int rows, uint64_t pageSize) {
         auto reply = bench::AuditLogList(rows);
         if (rows > 3) reply.mutable_logs(3)->set_detail(kWide);
         fake.Reply("AuditGetLogList", reply);
         return floorprint::AuditLogList(reply, pageSize);
       }},
      {"audit templates",
       {"audit", "templates"},
       "AuditGetTemplateList",
       [](FakeManager& fake, int rows, uint64_t) {
         auto reply = bench::AuditTemplateList(rows);
         if (rows > 3) reply.mutable_templates(3)->set_audit_name(kWide);
         fake.Reply("AuditGetTemplateList", reply);
         return floorprint::AuditTemplateList(reply);
       }},
  };
}

TEST_F(BenchFloorTest, EveryFloorPrintsWhatItsListCommandPrints) {
  SaveLogin();
  for (const auto& list : Lists()) {
    // An empty page, the benchmark's small page, a page with a text in every column kind, and
    // a page size of 0 asked for (the count then falls back to the reply's page size).
    for (const auto& [rows, pageSize] :
         std::vector<std::pair<int, uint64_t>>{{0, 50}, {10, 10}, {45, 45}, {12, 0}}) {
      SCOPED_TRACE(list.name + ", " + std::to_string(rows) + " rows");
      const std::string expected = list.serve(fake, rows, pageSize);
      auto args = list.args;
      if (list.method != "AuditGetTemplateList") {
        args.insert(args.end(), {"--page-size", std::to_string(pageSize)});
      }
      EXPECT_SUCCEEDS_WITH(Run(args), expected);
    }
  }
}

}  // namespace
}  // namespace testkit
