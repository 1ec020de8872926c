/*
 * Runs the `user` commands against a fake manager and checks the flag errors and their order, the
 * fields of the requests that go out, and the text or file made from the replies. Answers are set
 * up on the fake before Run and its recorded requests are read after it; a saved token is expected
 * back as the authorization of the calls. The tables of refused input end by showing that nothing
 * was sent.
 */
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/access_rule.h"
#include "tests/e2e/cli_test.h"

namespace testkit {
namespace {

using RegularUser = manager::WebManager::RegularUser;

// The tests of `create` and `create-batch` share these texts. The name rule belongs to the first
// and the count rule to the second; the rules for date, type and expiry hold for both.
constexpr const char* kNameTooShort = "username too short. Must have at least 2 characters";
constexpr const char* kBadDate = "invalid expire time format. Please use YYYY-MM-DD";
constexpr const char* kBadType = "invalid user type. Must be one of: regular, shortTerm";
constexpr const char* kNoExpiry = "user type is not regular. Must set an expiration time";
constexpr const char* kBadCount = "count must be greater than 0";
// Expected on standard output ahead of what follows, so it is there both when the command succeeds
// and when a later check fails.
constexpr const char* kIgnoredNote =
    "The chosen user type is `regular`, expire time will be ignored\n";

// ------------------------------------------------------------------------------ shared paths

using UserTest = CliTest;

TEST_F(UserTest, InvalidUtf8InATextFlagIsRefusedBeforeSending) {
  const std::string marshal = "grpc: error while marshaling: string field contains invalid UTF-8";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The encoding error is the same throughout, and the prefix is the command's own, capital letter
  // included. `\xc3` opens a two-byte character that never gets its second byte. In `a,\xff` one
  // bad name is enough to refuse the request.
  const std::vector<Case> cases = {
      {{"user", "create", "-u", "ab", "-p", "p\xff"}, "user creation failed: " + marshal},
      {{"user", "list", "--status", "\xc3"}, "failed to get user list: " + marshal},
      {{"user-group", "create", "-g", "g", "-u", "a,\xff"},
       "user group creation failed: " + marshal},
      {{"user-group", "update", "-g", "\xfe"}, "Failed to update user group: " + marshal},
  };
  SaveLogin();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    auto r = Run(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_FAILS_WITH(r, c.error);
  }
  EXPECT_EQ(fake.Methods(), std::vector<std::string>{});
}

// ------------------------------------------------------------------------------ user create

using UserCreateTest = CliTest;

TEST_F(UserCreateTest, ValidatorChecksComeFirstAndInOrder) {
  struct Case {
    std::vector<std::string> flags;
    std::string out;
    std::string error;
  };
  // The order is name, date, type, expiry, required flags: `-u a --expire bad -t x` breaks three
  // rules and reports the name. 2023 is not a leap year, so its 29 February is refused. The type
  // is compared with its case, and an empty type is refused instead of standing for the default.
  const std::vector<Case> cases = {
      // The name check runs before the framework's required-flag check.
      {{}, "", kNameTooShort},
      {{"-u", "a", "--expire", "bad", "-t", "x"}, "", kNameTooShort},
      {{"-u", "ab", "--expire", "2023-02-29", "-t", "x"}, "", kBadDate},
      {{"-u", "ab", "--expire", "2025-1-5"}, "", kBadDate},
      {{"-u", "ab", "--expire", "２０２４-01-01"}, "", kBadDate},
      {{"-u", "ab", "-t", "Regular"}, "", kBadType},
      {{"-u", "ab", "-t", ""}, "", kBadType},
      {{"-u", "ab", "-t", "shortTerm"}, "", kNoExpiry},
      // The note for a regular user with a date comes before the later checks.
      {{"-u", "ab", "--expire", "2025-12-31"},
       kIgnoredNote,
       "required flag(s) \"password\" not set"},
      {{"-u", "ab"}, "", "required flag(s) \"password\" not set"},
  };
  SaveLogin();
  for (const auto& c : cases) {
    auto args = Args({"user", "create"}, c.flags);
    SCOPED_TRACE(testing::PrintToString(args));
    auto r = Run(args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_FAILS_WITH(r, c.error);
  }
  EXPECT_EQ(fake.Methods(), std::vector<std::string>{});
}

// The note says that the date is ignored, yet the first request still carries it as typed. 29
// February 2024 passes because that is a leap year. The second user is short-term and needs the
// date, so no note is printed.
TEST_F(UserCreateTest, SendsEveryFieldAndKeepsTheDateOfARegularUser) {
  SaveLogin("tok");
  // "é" is one letter but two bytes, long enough for the name check.
  EXPECT_SUCCEEDS_WITH(
      Run({"user", "create", "-u", "é", "-p", "secret", "-g", "staff", "--expire", "2024-02-29"}),
      std::string(kIgnoredNote) + "Successfully created user named 'é'\n");
  EXPECT_SUCCEEDS_WITH(Run({"user", "create", "--username", "bob", "--password", "pw",
                            "--user-type", "shortTerm", "--expire", "2025-12-31"}),
                       "Successfully created user named 'bob'\n");
  auto calls = fake.Requests("CreateRegularUser");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].authorization, "tok");
  EXPECT_TRUE(RequestIs(calls[0], R"(username: "é" password: "secret" user_type: "regular"
                                     expire_time: "2024-02-29" user_group: "staff")"));
  EXPECT_TRUE(RequestIs(calls[1], R"(username: "bob" password: "pw" user_type: "shortTerm"
                                     expire_time: "2025-12-31")"));
}

TEST_F(UserCreateTest, APasswordRuleInTheFullErrorTextGetsItsOwnMessage) {
  SaveLogin();
  // This text reports a failed pattern for the password field; the tool is expected to answer with
  // kPasswordRules in its place.
  fake.Fail("CreateRegularUser", grpc::StatusCode::INVALID_ARGUMENT,
            R"(field password: regexp pattern mismatch desc = {"errorMsg":"bad password"})");
  auto r = Run({"user", "create", "-u", "ab", "-p", "pw"});
  EXPECT_EQ(r.out, "");
  EXPECT_FAILS_WITH(r, kPasswordRules);
}

// ------------------------------------------------------------------------------ create-batch

using UserBatchTest = CliTest;

TEST_F(UserBatchTest, ValidatorChecksComeFirstAndInOrder) {
  struct Case {
    std::vector<std::string> flags;
    std::string error;
  };
  // The order is date, count, type, expiry, required flags: the first case breaks date, count and
  // type and reports the date. With no flags the count is refused, so its default is not above 0.
  // In `-c -3` the second argument is a value although it starts with a dash.
  const std::vector<Case> cases = {
      {{"--expire", "2024-02-30", "-c", "0", "-t", "x"}, kBadDate},
      // The count check runs before the framework's required-flag check.
      {{}, kBadCount},
      {{"-u", "p", "-c", "-3", "-t", "x"}, kBadCount},
      {{"-c", "1", "-t", "shortterm"}, kBadType},
      {{"-c", "1", "-t", "shortTerm"}, kNoExpiry},
      // No name length rule and no note here.
      {{"-c", "1", "--expire", "2025-12-31"}, "required flag(s) \"username\" not set"},
  };
  SaveLogin();
  for (const auto& c : cases) {
    auto args = Args({"user", "create-batch"}, c.flags);
    SCOPED_TRACE(testing::PrintToString(args));
    auto r = Run(args);
    EXPECT_EQ(r.out, "");
    EXPECT_FAILS_WITH(r, c.error);
  }
  EXPECT_EQ(fake.Methods(), std::vector<std::string>{});
}

// Makes missing parents too and accepts a directory that exists already. A failure throws, since
// create_directories is called without an error code.
std::string MakeDir(const std::string& parent, const std::string& name) {
  const std::string dir = parent + "/" + name;
  std::filesystem::create_directories(dir);
  return dir;
}

TEST_F(UserBatchTest, CreatesThenStoresTheExportedFileUnchanged) {
  SaveLogin("tok");
  const std::string dir = MakeDir(home, "work dir");
  RegularUser::CreateBatchContentResponse file;
  // The length is passed because the zero byte would otherwise end the string: 14 bytes for the
  // first line, 2 for 0xff and 0x00 and 4 for `p1,x` make 20. The two odd bytes show that the
  // content is written raw, not treated as text.
  const std::string content("name,password\n\xff\x00p1,x\n", 20);
  file.set_content(content);
  // The type and the path in the reply must not matter: the file is expected as `.txt`, in the
  // working directory, under a name the tool makes.
  file.set_mime_type("text/csv");
  file.set_file_path("/elsewhere/ignored.txt");
  fake.Reply("ExportRegularUserCreateFile", file);

  const std::time_t before = std::time(nullptr);
  auto r = Run({"user", "create-batch", "-u", "p", "-c", "3", "-g", "staff", "-t", "shortTerm",
                "--expire", "2025-12-31"},
               InDir(dir));
  const std::time_t after = std::time(nullptr);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // The name carries the local time of the export, to the second.
  std::vector<std::string> names;
  // The tool picks the name at some second between the two clock readings, so each second of that
  // span is tried: readings of 100 and 102 give three candidates. A single reading would fail when
  // the run crosses a second.
  for (std::time_t t = before; t <= after; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    char name[64];
    std::strftime(name, sizeof name, "user_batch_%Y-%m-%d_%H-%M-%S.txt", &local);
    if (std::filesystem::exists(dir + "/" + name)) names.push_back(name);
  }
  ASSERT_EQ(names.size(), 1u) << r.out;
  const std::string path = dir + "/" + names[0];
  EXPECT_EQ(r.out, std::string(kBatchLines) +
                       "Successfully exported user batch info to file: " + path + "\n");
  EXPECT_EQ(ReadFile(path), content);
  // The mask can be read only by setting it, so it is set to 0 and put back at once. The expected
  // mode is 0600 without the masked bits: a mask of 022 leaves 0600, a mask of 0277 leaves 0400.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600 & ~mask);

  EXPECT_EQ(fake.Methods(),
            (std::vector<std::string>{"BatchCreateRegularUser", "ExportRegularUserCreateFile"}));
  for (const auto& request : fake.Requests()) EXPECT_EQ(request.authorization, "tok");
  EXPECT_TRUE(RequestIs(fake.Requests()[0], R"(user_prefix: "p" user_total: 3
      user_type: "shortTerm" expire_time: "2025-12-31" user_group: "staff")"));
}

TEST_F(UserBatchTest, FailuresAfterTheBatchKeepTheLinesPrinted) {
  SaveLogin();
  RegularUser::CreateBatchContentResponse file;
  file.set_content("x");
  const std::string dir = MakeDir(home, "run");

  // The export call fails.
  fake.Fail("ExportRegularUserCreateFile", grpc::StatusCode::INTERNAL, "export broke");
  // The batch has gone through by the time the export fails, so its lines stay on standard output
  // beside the error.
  auto r = Run({"user", "create-batch", "-u", "p", "-c", "3"}, InDir(dir));
  EXPECT_EQ(r.out, kBatchLines);
  EXPECT_FAILS_WITH(r, "grpc export user batch file failed: export broke");

  // The working directory is gone by the time the file is written.
  const std::string gone = MakeDir(home, "gone");
  fake.Reply("ExportRegularUserCreateFile", file);
  // Runs when the export request arrives, after the tool has started in the directory and before
  // it writes the file. The directory is still empty then, which remove needs. The path is
  // captured by copy because the hook is kept for later.
  fake.OnRequest("ExportRegularUserCreateFile", [gone] { std::filesystem::remove(gone); });
  r = Run({"user", "create-batch", "-u", "p", "-c", "3"}, InDir(gone));
  EXPECT_EQ(r.out, kBatchLines);
  EXPECT_FAILS_WITH(r, "failed to get working directory: getwd .: no such file or directory");

  EXPECT_EQ(fake.Requests("BatchCreateRegularUser").size(), 2u);
}

// ------------------------------------------------------------------------------ delete, info

TEST_F(UserTest, DeleteSendsTheNameWithTheSavedToken) {
  SaveLogin("tok");
  EXPECT_SUCCEEDS_WITH(Run({"user", "delete", "--username", "old user"}),
                       "Successfully deleted user named old user\n");
  auto calls = fake.Requests("DeleteRegularUser");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].authorization, "tok");
  EXPECT_TRUE(RequestIs(calls[0], R"(username: "old user")"));
}

TEST_F(UserTest, InfoShowsBothTrafficListsAndTheRule) {
  SaveLogin("tok");
  RegularUser::StaticInfoResponse info;
  auto* down = info.add_down();
  down->set_device_id("d1");
  // The accessor ends in an underscore because `static` is a C++ keyword; the field prints as
  // `static`.
  down->set_static_(1.5);
  down->set_percent(60);
  auto* down2 = info.add_down();
  down2->set_device_name("phone");
  info.set_used(9);  // not shown
  info.mutable_access_control()->set_enabled(true);
  info.mutable_access_control()->mutable_traffic_rule()->set_limit_type("metered");
  // The two replies are used in turn: the first run gets the filled one and the second the empty
  // one.
  fake.Reply("RegularUserStaticInfo", info);
  fake.Reply("RegularUserStaticInfo", RegularUser::StaticInfoResponse());

  // List entries are printed one after the other with just a space between, so the second device's
  // name follows the first one's numbers. Unset fields are left out, an empty list is `[]` and a
  // missing rule is `<nil>`.
  EXPECT_SUCCEEDS_WITH(
      Run({"user", "info", "-u", "ann"}),
      "Data usage: \n Download: [device_id: \"d1\" static: 1.5 percent: 60 device_name: "
      "\"phone\"] , Upload: [] \nAccess control: enabled: true traffic_rule: { limit_type: "
      "\"metered\" }\n");
  EXPECT_SUCCEEDS_WITH(Run({"user", "info", "-u", "ann"}),
                       "Data usage: \n Download: [] , Upload: [] \nAccess control: <nil>\n");
  auto calls = fake.Requests("RegularUserStaticInfo");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].authorization, "tok");
  EXPECT_TRUE(RequestIs(calls[0], R"(username: "ann")"));

  auto r = Run({"user", "info"});
  EXPECT_FAILS_WITH(r, "required flag(s) \"username\" not set");
  EXPECT_EQ(fake.Requests().size(), 2u);
}

// ------------------------------------------------------------------------------ user list

using UserListTest = CliTest;

TEST_F(UserListTest, SendsPagingAndEachFilterAsOneWholeEntry) {
  SaveLogin("tok");
  ASSERT_EQ(Run({"user", "list"}).status, 0);
  // The commas do not split these values: `regular,shortTerm` becomes one entry of `user_types`,
  // and a lone `,` one entry of `user_status`. An empty value adds no entry, so the third run
  // sends the same as the first.
  ASSERT_EQ(Run({"user", "list", "--page", "2", "--page-size", "20", "--filter", "jo", "--type",
                 "regular,shortTerm", "--group-name", "a, b", "--status", ","})
                .status,
            0);
  ASSERT_EQ(Run({"user", "list", "--type", "", "--group-name", ""}).status, 0);
  auto calls = fake.Requests("GetRegularUserList");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].authorization, "tok");
  EXPECT_TRUE(RequestIs(calls[0], "page: 1 page_size: 50"));
  EXPECT_TRUE(RequestIs(calls[1], R"(page: 2 page_size: 20 filter_name: "jo"
      user_types: "regular,shortTerm" user_groups: "a, b" user_status: ",")"));
  EXPECT_TRUE(RequestIs(calls[2], "page: 1 page_size: 50"));
}

// Builds a reply without rows. Calling mutable_base_info creates `base_info`, so it is called just
// when there is a total; without one the field stays absent, and the totals must print as 0.
RegularUser::ListFilterResponse UserListReply(uint64_t page, uint64_t pageSize,
                                              std::optional<uint64_t> totalUsers) {
  RegularUser::ListFilterResponse reply;
  reply.set_page(page);
  reply.set_page_size(pageSize);
  reply.set_total(3);  // matching users only; never shown
  if (totalUsers) reply.mutable_base_info()->set_total_user(*totalUsers);
  return reply;
}

constexpr const char* kEmptyUserTable =
    "USERNAME  GROUP  STATUS  TYPE  DEVICES  EXPIRE TIME\n"
    "--------  -----  ------  ----  -------  -----------\n";

TEST_F(UserListTest, PrintsTotalsTableAndPageLine) {
  auto full = UserListReply(1, 50, 120);
  full.mutable_base_info()->set_activated_user(100);
  full.mutable_base_info()->set_online_user(7);
  auto* ann = full.add_data();
  ann->set_username("ann");
  ann->set_user_group("staff");
  ann->set_user_status("active");
  ann->set_user_type("regular");
  ann->set_device(2);
  // `ö` is one letter in two bytes, so this row lines up only if widths count letters. Its group
  // and device count are unset and print as blanks and 0.
  auto* jo = full.add_data();
  jo->set_username("jöhn");
  jo->set_user_status("Expired");
  jo->set_user_type("shortTerm");
  jo->set_expire_time("2025-12-31");
  jo->set_permission(4);  // not shown

  struct Case {
    std::string name;
    std::vector<std::string> flags;
    RegularUser::ListFilterResponse reply;
    std::string out;
  };
  // The page count is the total of users over the page size, rounded up: 120 over 50 gives 3, and
  // 120 over 100 gives 2. With size 0 on both sides it is 0, with no division by zero. The largest
  // total over 2 must give 9223372036854775808; adding 1 to that total before dividing would wrap
  // to 0. Columns widen for their longest cell, while the dashes keep the length of the heading.
  const std::vector<Case> cases = {
      {"a page of two",
       {"--filter", "j"},
       full,
       "\nTotal Users: 120 | Active Users: 100 | Online Users: 7\n\n"
       "USERNAME  GROUP  STATUS   TYPE       DEVICES  EXPIRE TIME\n"
       "--------  -----  ------   ----       -------  -----------\n"
       "ann       staff  active   regular    2        \n"
       "jöhn             Expired  shortTerm  0        2025-12-31\n"
       "\nPage 1 of 3 (Page Size: 50)\n"},
      // The count divides by the page size asked for; the line shows the reply's.
      {"the reply's page size differs",
       {"--page", "2", "--page-size", "100"},
       UserListReply(2, 50, 120),
       std::string("\nTotal Users: 120 | Active Users: 0 | Online Users: 0\n\n") + kEmptyUserTable +
           "\nPage 2 of 2 (Page Size: 50)\n"},
      {"page size 0 asked for: the reply's size counts",
       {"--page-size", "0"},
       UserListReply(1, 50, 120),
       std::string("\nTotal Users: 120 | Active Users: 0 | Online Users: 0\n\n") + kEmptyUserTable +
           "\nPage 1 of 3 (Page Size: 50)\n"},
      {"page size 0 on both sides",
       {"--page-size", "0"},
       UserListReply(1, 0, 120),
       std::string("\nTotal Users: 120 | Active Users: 0 | Online Users: 0\n\n") + kEmptyUserTable +
           "\nPage 1 of 0 (Page Size: 0)\n"},
      {"no base_info",
       {},
       UserListReply(1, 50, std::nullopt),
       std::string("\nTotal Users: 0 | Active Users: 0 | Online Users: 0\n\n") + kEmptyUserTable +
           "\nPage 1 of 0 (Page Size: 50)\n"},
      {"largest total",
       {"--page-size", "2"},
       UserListReply(1, 2, UINT64_MAX),
       "\nTotal Users: 18446744073709551615 | Active Users: 0 | Online Users: 0\n\n" +
           std::string(kEmptyUserTable) + "\nPage 1 of 9223372036854775808 (Page Size: 2)\n"},
  };
  SaveLogin();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.Reply("GetRegularUserList", c.reply);
    EXPECT_SUCCEEDS_WITH(Run(Args({"user", "list"}, c.flags)), c.out);
  }
}

// ------------------------------------------------------------------------------ access control

using UserAccessControlTest = CliTest;

TEST_F(UserAccessControlTest, CreateSendsTheRuleAsTyped) {
  SaveLogin("tok");
  EXPECT_SUCCEEDS_WITH(Run({"user", "create-access-control", "-u", "ann"}),
                       "Successfully created access control for user named 'ann'\n");
  // The days set the first and the last of seven places, as in a week from Monday to Sunday; their
  // order and the repeated monday make no difference. Clock times go out as typed, with no leading
  // zero added. A period below zero and a traffic value of 0 both pass.
  EXPECT_SUCCEEDS_WITH(Run({"user",
                            "create-access-control",
                            "--username",
                            "bob",
                            "--enabled",
                            "true",
                            "-w",
                            "sunday,monday,monday",
                            "-s",
                            "9:00:00",
                            "-e",
                            "18:30:00.5",
                            "-t",
                            "quota-based",
                            "--period",
                            "-3",
                            "--period-unit",
                            "day",
                            "--value",
                            "0",
                            "--value-unit",
                            "mb"}),
                       "Successfully created access control for user named 'bob'\n");
  // Empty values pass here, though `yes` for `--enabled` and an empty day inside a list are
  // refused in the next test. The traffic part shows the defaults of flags that were not given.
  EXPECT_SUCCEEDS_WITH(Run({"user", "create-access-control", "-u", "cy", "-w", "", "-s", "", "-e",
                            "", "--enabled", ""}),
                       "Successfully created access control for user named 'cy'\n");
  auto calls = fake.Requests("CreateRegularUserAccessControl");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].authorization, "tok");
  EXPECT_TRUE(RequestIs(calls[0], std::string(R"(username: "ann" )") + kDefaultRule));
  EXPECT_TRUE(RequestIs(calls[1], R"(username: "bob" access_control { enabled: true
      time_rule { weekdays: [true, false, false, false, false, false, true]
                  start_time: "9:00:00" end_time: "18:30:00.5" }
      traffic_rule { limit_type: "quota-based" period_length: -3 period_unit: "day"
                     traffic_limit: 0 traffic_limit_unit: "mb" } })"));
  // Seven false days and two empty clock times still travel, with the rest of the rule.
  EXPECT_TRUE(RequestIs(calls[2], R"(username: "cy" access_control {
      time_rule { weekdays: [false, false, false, false, false, false, false] }
      traffic_rule { limit_type: "unlimited" period_length: 1 period_unit: "month"
                     traffic_limit: 9999 traffic_limit_unit: "gb" } })"));
}

TEST_F(UserAccessControlTest, ValidationComesBeforeTheRequiredName) {
  struct Case {
    std::vector<std::string> flags;
    std::string error;
  };
  // None of the cases gives a name, so the first four show that the rule is checked before the
  // required flag. In the last one the rule is valid and the missing name is reported. A value of
  // -1 is refused where 0 was accepted above.
  const std::vector<Case> cases = {
      {{"--enabled", "yes"}, "invalid enable mode 'yes'. Must be one of: 'true', 'false'"},
      {{"-w", "monday,,friday"},
       "invalid weekday ''. Must be one of: 'monday', 'tuesday', 'wednesday', 'thurday', "
       "'friday', 'saturday', 'sunday'"},
      {{"-s", "18:00:00", "-e", "08:00:00"},
       "invalid start/end time format. Start time cannot be later than end time"},
      {{"--value", "-1"}, "invalid value. Must be a positive integer"},
      {{"-e", "12:00:00"}, "required flag(s) \"username\" not set"},
  };
  SaveLogin();
  for (const auto& c : cases) {
    auto args = Args({"user", "create-access-control"}, c.flags);
    SCOPED_TRACE(testing::PrintToString(args));
    auto r = Run(args);
    EXPECT_EQ(r.out, "");
    EXPECT_FAILS_WITH(r, c.error);
  }
  EXPECT_EQ(fake.Methods(), std::vector<std::string>{});
}

RegularUser::ListFilterResponse Users(const std::vector<std::string>& names) {
  RegularUser::ListFilterResponse reply;
  for (const auto& name : names) reply.add_data()->set_username(name);
  return reply;
}

TEST_F(UserAccessControlTest, DeleteOnlyForAUserOfExactlyThatName) {
  SaveLogin("tok");
  // The reply holds names close to the one asked for. Neither `bobby` nor `Bob` is exactly `bob`,
  // so the tool has to stop after the lookup without deleting.
  fake.Reply("GetRegularUserList", Users({"bobby", "Bob"}));
  auto r = Run({"user", "delete-access-control", "-u", "bob"});
  EXPECT_EQ(r.out, "");
  EXPECT_FAILS_WITH(r, "failed to delete access control, error: username doesn't exist");
  EXPECT_EQ(fake.Methods(), std::vector<std::string>{"GetRegularUserList"});

  // The match stands second, so the tool has to look past the first row.
  fake.Reply("GetRegularUserList", Users({"bobby", "bob"}));
  EXPECT_SUCCEEDS_WITH(Run({"user", "delete-access-control", "--username", "bob"}),
                       "Successfully deleted user bob\n access control");

  fake.Reply("GetRegularUserList", Users({"bob"}));
  fake.Fail("DeleteRegularUserAccessControl", grpc::StatusCode::INTERNAL, "no rule");
  r = Run({"user", "delete-access-control", "-u", "bob"});
  EXPECT_EQ(r.out, "");
  EXPECT_FAILS_WITH(r, "failed to delete user access control: no rule");

  // Three lookups but two deletes, as the first run stopped after its lookup. The lookup sends the
  // name as the filter, and no paging fields are expected with it, unlike in `user list`.
  auto queries = fake.Requests("GetRegularUserList");
  ASSERT_EQ(queries.size(), 3u);
  EXPECT_EQ(queries[0].authorization, "tok");
  EXPECT_TRUE(RequestIs(queries[0], R"(filter_name: "bob")"));
  auto deletes = fake.Requests("DeleteRegularUserAccessControl");
  ASSERT_EQ(deletes.size(), 2u);
  EXPECT_EQ(deletes[0].authorization, "tok");
  EXPECT_TRUE(RequestIs(deletes[0], R"(username: "bob")"));
}

}  // namespace
}  // namespace testkit
