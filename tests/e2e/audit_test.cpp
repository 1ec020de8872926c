/*
 * Runs the `audit` subcommands against a fake manager and checks the exit, the printed text and
 * the requests that reach the fake. Many of the tests are tables: a case holds the arguments, the
 * reply to serve and the expected output or request, and one loop logs in, queues the reply, runs
 * the command and compares. Builder functions make replies, some with a partner that builds the
 * text expected for them, so the two must change together. The fake's record of requests grows
 * over a whole test, which is why counts and positions are taken relative to earlier runs.
 */
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/cli_test.h"

namespace testkit {
namespace {

using Audit = manager::WebManager::Audit;

// Expected on standard output ahead of the command's own result when both a start and an end time
// are given with a span other than "selfDefine". It is a plain pointer, so cases that join it to
// other text wrap it in std::string first.
constexpr const char* kWarning =
    "You've set a start time and end time, but did NOT set a timespan\n\t\t\t\tPlease set "
    "timespan to 'selfDefine' or the start/end time will be ignored.\n";

// ------------------------------------------------------------------------------ shared paths

using AuditTest = CliTest;

// Checks the order of local validation as well as its wording. Among the cases, a bad filter word
// is reported before a missing required flag, and a bad list word comes after the time warning is
// printed.
TEST_F(AuditTest, BadFlagsFailBeforeAnythingIsSent) {
  // The quoted word has no surrounding space even when the flag was "networkAdmin, admin": the
  // check trims each item before judging it. The request itself keeps such spaces, as the log and
  // create tests show.
  const std::string kUserType =
      "invalid user type 'admin'. Must be one of: 'networkAdmin', 'serviceAdmin', "
      "'shortTermUser', 'regularUser'";
  // There is no space after the colon here, unlike in the user type message, so the two texts
  // cannot be built from one shared pattern.
  const std::string kEventType =
      "invalid event type 'Login'. Must be one of:'authentication', 'networkManagement', "
      "'userManagement', 'serviceManagement', 'configManagement', 'serviceAccess'";
  // Expected when the span is "selfDefine" and just one of the two times is given; the cases try a
  // start without an end and an end without a start.
  const std::string kSelfDefine = "time span is self-define. Must set start & end time";
  // The tail shared by three failures, each with its own command's prefix. The inputs are a byte
  // that never occurs in UTF-8 (0xff) and a lead byte with nothing after it (0xc3).
  const std::string kInvalidUtf8 =
      "grpc: error while marshaling: string field contains invalid UTF-8";
  struct Case {
    std::vector<std::string> args;
    std::string error;
    // Cases that leave this out expect nothing on standard output; the one that sets it expects
    // the warning there although the command then fails.
    std::string out = "";
  };
  const std::vector<Case> cases = {
      {{"event-num", "-t", "OneWeek"},
       "invalid time span 'OneWeek'. Must be one of: 'threeDay', 'oneWeek', 'oneMonth', "
       "'selfDefine'"},
      {{"top-user", "--timespan", "selfDefine", "--start-time", "100"}, kSelfDefine},
      {{"time-trend", "-s", "1h"},
       "invalid argument \"1h\" for \"-s, --start-time\" flag: not a whole number"},
      {{"log", "--page", "-1"},
       "invalid argument \"-1\" for \"--page\" flag: negative values are "
       "not allowed"},
      {{"export-log", "-t", "selfDefine", "-e", "5"}, kSelfDefine},
      // A template does not spare the flags their check.
      {{"log", "-i", "1", "--user-type", "networkAdmin, admin"}, kUserType},
      // The warning comes before a list fails.
      {{"export-log", "-t", "oneWeek", "-s", "1", "-e", "2", "--event-type",
        "authentication,Login"},
       kEventType,
       kWarning},
      // The filter check comes before the required flags.
      {{"create-template", "--user-type", "admin"}, kUserType},
      {{"update-template", "-n", "t", "--user-type", "admin"}, kUserType},
      {{"create-template"}, "required flag(s) \"name\" not set"},
      {{"update-template", "-n", "t"}, "required flag(s) \"id\" not set"},
      {{"delete-template"}, "required flag(s) \"id\" not set"},
      // Text the wire cannot carry fails locally.
      {{"log", "--username", "a\xff"}, "failed to get audit log details: " + kInvalidUtf8},
      {{"create-template", "-n", "\xc3"},
       "cannot create template because name is duplicate: " + kInvalidUtf8},
      {{"delete-template", "-i", "\xff"}, "failed to delete template: " + kInvalidUtf8},
  };
  // With a login saved, a failure below comes from the flags and not from a missing session.
  SaveLogin();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = Run(Args({"audit"}, c.args));
    EXPECT_EQ(r.out, c.out);
    EXPECT_FAILS_WITH(r, c.error);
  }
  // Checked once after the loop: the record covers the whole test, so a request sent by any one of
  // the cases would show here.
  EXPECT_TRUE(fake.Requests().empty());
}

// ------------------------------------------------------------------------------ statistics

Audit::TrendsResponse Trends() {
  // Fills only the "all" series. The alarm series stays empty, so its table is expected to print
  // as headings with no rows.
  Audit::TrendsResponse reply;
  auto* day = reply.add_all();
  day->set_date("2024-01-01");
  day->set_value(12);
  day = reply.add_all();
  day->set_date("2024-01-02");
  day->set_value(3);
  return reply;
}

// Shares are fractions printed as percentages with two decimals. The values probe rounding:
// 0.12125 is expected as 12.12% and 0.99999 as 100.00%. Service management is left unset and
// prints as 0.00%.
Audit::EventDistributionsResponse EventShares() {
  Audit::EventDistributionsResponse reply;
  auto* all = reply.mutable_all();
  all->set_authentication(0.5f);
  all->set_network_management(0.25f);
  all->set_user_management(0.12125f);
  all->set_config_management(1.0f);
  all->set_service_access(0.99999f);
  return reply;  // no alarm part
}

// Small shares test the last printed digit: 0.0001 gives 0.01%, while 0.00005 gives 0.00%. A third
// gives 33.33%. The system share is the fifth value in the row, and in the alarm part it is the
// only one set, so that row must read 100.00% at its end.
Audit::UserDistributionsResponse UserShares() {
  Audit::UserDistributionsResponse reply;
  auto* all = reply.mutable_all();
  all->set_network_admin(0.5f);
  all->set_service_admin(0.0001f);
  all->set_regular_user(1.0f / 3.0f);
  all->set_short_term_user(0.00005f);
  all->set_system(0.1666f);
  reply.mutable_alarm()->set_system(1.0f);
  return reply;
}

// This reply is flat, with no separate parts for all events and alarms, and so prints as one line
// instead of two tables. The `mid` share appears under MEDIUM.
Audit::RiskLevelDistributionsResponse RiskShares() {
  Audit::RiskLevelDistributionsResponse reply;
  reply.set_high(0.5f);
  reply.set_mid(0.25f);
  reply.set_low(0.0001f);
  reply.set_normal(0.2499f);
  return reply;
}

// Twelve users, more than the ten the printed title speaks of, with values falling from 99 to 88.
Audit::UserAlarmTopsResponse TopUsers() {
  Audit::UserAlarmTopsResponse reply;
  for (int i = 1; i <= 12; ++i) {
    auto* user = reply.add_data();
    user->set_audit_name("user" + std::to_string(i));
    user->set_value(100 - i);
  }
  return reply;
}

// All twelve rows are expected, so the title's 10 does not cut the list. The name column is 10
// wide, the 8 letters of USERNAME and a gap of 2: "user1" takes 5 spaces after it and "user10"
// takes 4.
std::string TopUserRows() {
  std::string rows;
  for (int i = 1; i <= 12; ++i) {
    rows +=
        "user" + std::to_string(i) + (i < 10 ? "     " : "    ") + std::to_string(100 - i) + "\n";
  }
  return rows;
}

TEST_F(AuditTest, StatisticsSendTheTimeRangeAndPrintTheReply) {
  struct Case {
    std::vector<std::string> args;
    std::string method;
    // A pointer to the base class lets replies of different types share one table. The table does
    // not own them, so the replies are locals declared before it that live until the loop ends.
    const google::protobuf::Message* reply;
    std::string request;
    std::string out;
  };
  Audit::EventCountResponse count;
  // Larger than 4294967295, so a count squeezed into 32 bits on its way to the output would fail
  // the test.
  count.set_event_num(5000000000);
  count.set_alarm_event_num(2);
  const auto trends = Trends();
  const auto eventShares = EventShares();
  const auto userShares = UserShares();
  const auto riskShares = RiskShares();
  const auto topUsers = TopUsers();
  const Audit::TrendsResponse noTrends;
  // The range is sent only when both times are given, start first. A lone `--start-time 1` with
  // the default span sends just "threeDay" and prints no warning. A negative time such as -5 is
  // accepted as the flag's value and not taken for another flag.
  const std::vector<Case> cases = {
      {{"event-num"},
       "AuditGetEventNum",
       &count,
       R"(type: "threeDay")",
       "event num = 5000000000, alarm event num = 2 \n"},
      {{"event-trend", "-t", "selfDefine", "-s", "-5", "-e", "10"},
       "AuditGetEventTrend",
       &trends,
       R"(type: "selfDefine" range: -5 range: 10)",
       "\nAll event trends: \n\n"
       "DATE        VALUE\n"
       "----        -----\n"
       "2024-01-01  12\n"
       "2024-01-02  3\n"
       "\nAlarm event trends: \n\n"
       "DATE  VALUE\n"
       "----  -----\n"},
      {{"time-trend", "--start-time", "1"},
       "AuditGetReportTimeTrend",
       &noTrends,
       R"(type: "threeDay")",
       "\nAll time trends: \n\n"
       "DATE  VALUE\n"
       "----  -----\n"
       "\nAlarm time trends: \n\n"
       "DATE  VALUE\n"
       "----  -----\n"},
      // An absent part prints as all shares 0.
      {{"event-distribution", "-t", "oneMonth"},
       "AuditGetEventDistribution",
       &eventShares,
       R"(type: "oneMonth")",
       "\nAll Events Percentages: \n\n"
       "AUTHENTICATION  NETWORK MANAGEMENT  USER MANAGEMENT  SERVER MANAGEMENT  CONFIG MANAGEMENT  "
       "SERVER ACCESS\n"
       "--------------  ------------------  ---------------  -----------------  -----------------  "
       "-------------\n"
       "50.00%          25.00%              12.12%           0.00%              100.00%            "
       "100.00%  \n"
       "\nAlarm Events Percentages: \n\n"
       "AUTHENTICATION  NETWORK MANAGEMENT  USER MANAGEMENT  SERVER MANAGEMENT  CONFIG MANAGEMENT  "
       "SERVER ACCESS\n"
       "--------------  ------------------  ---------------  -----------------  -----------------  "
       "-------------\n"
       "0.00%           0.00%               0.00%            0.00%              0.00%              "
       "0.00%  \n"},
      {{"risk-level-distribution"},
       "AuditGetRiskLevelDistribution",
       &riskShares,
       R"(type: "threeDay")",
       "\nRisk Level Distribution Percentages: \n"
       "HIGH: 50.00%\tMEDIUM: 25.00%\tLOW: 0.01%\tNORMAL: 24.99%\n"},
      // Five values under four headings.
      {{"user-distribution"},
       "AuditGetUserDistribution",
       &userShares,
       R"(type: "threeDay")",
       "\nAll Event User Distribution Percentages: \n\n"
       "PRIVILEGED ADMIN  NODE ADMIN  REGULAR USER  TEMP USER\n"
       "----------------  ----------  ------------  ---------\n"
       "50.00%            0.01%       33.33%        0.00%  16.66%\n"
       "\nAlarm Event User Distribution Percentages: \n\n"
       "PRIVILEGED ADMIN  NODE ADMIN  REGULAR USER  TEMP USER\n"
       "----------------  ----------  ------------  ---------\n"
       "0.00%             0.00%       0.00%         0.00%  100.00%\n"},
      // Both times with another span: the warning, then the reply; the range is sent.
      {{"top-user", "-t", "oneWeek", "-s", "1", "-e", "2"},
       "AuditGetTopUser",
       &topUsers,
       R"(type: "oneWeek" range: 1 range: 2)",
       std::string(kWarning) +
           "\nTop 10 Users by Alerts: \n\n"
           "USERNAME  EVENT NUM\n"
           "--------  ----------\n" +
           TopUserRows()},
  };
  SaveLogin("tok");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // The reply must be queued before the command runs, since the run makes its call and ends
    // before `Run` returns.
    fake.Reply(c.method, *c.reply);
    EXPECT_SUCCEEDS_WITH(Run(Args({"audit"}, c.args)), c.out);
    auto calls = fake.Requests(c.method);
    // Holds because each method appears in a single case. A second case for the same method would
    // find two calls here, as earlier requests stay on record.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].authorization, "tok");
    EXPECT_TRUE(RequestIs(calls[0], c.request));
  }
}

// ------------------------------------------------------------------------------ log, export-log

Audit::LogData Record(const std::string& user) {
  // The id and the virtual IP are set but have no place in the text `RecordBlock` expects, so
  // printing either would fail the comparison. The risk levels are left empty to show how an empty
  // list prints.
  Audit::LogData log;
  log.set_id("hidden-id");
  log.set_virtual_ip("10.0.0.9");
  log.set_username(user);
  log.set_operation("login");
  log.set_object("portal");
  log.set_device("laptop");
  log.add_user_types("networkAdmin");
  log.add_user_types("regularUser");
  log.add_event_types("authentication");
  log.set_operation_result("success");
  log.set_overview("signed in");
  log.set_detail("from 10.0.0.9");
  log.set_log_time("2024-01-01 10:00:00");
  return log;
}

// The text expected for `Record(user)`. Lists are joined by a comma without a space, and the empty
// risk level leaves a space at the end of its line, which must stay for the match to hold.
std::string RecordBlock(const std::string& user) {
  return "--------------------------------------------------\n"
         "DEVICE: laptop\n"
         "USERNAME: " +
         user +
         " | USER TYPE: networkAdmin,regularUser\n"
         "OPERATION: login | OBJECT: portal\n"
         "EVENT TYPE: authentication | RISK LEVEL: \n"
         "OPERATION RESULT: success\n"
         "OVERVIEW: signed in\n"
         "DETAIL: from 10.0.0.9\n"
         "LOG TIME: 2024-01-01 10:00:00\n";
}

// Sets the counters alone. Records are added by the caller, so a case can make the total disagree
// with the records that come with it.
Audit::ListFilterResponse LogPage(uint64_t total, uint64_t page, uint64_t pageSize) {
  Audit::ListFilterResponse reply;
  reply.set_total(total);
  reply.set_page(page);
  reply.set_page_size(pageSize);
  return reply;
}

// The number of pages is the total divided by the page size, rounded up: 101 records at 50 a page
// make 3, and 100 make 2. The page number shown is the reply's, even when it lies past the last
// page.
TEST_F(AuditTest, LogPrintsRecordsAndThePageLine) {
  auto two = LogPage(101, 1, 50);
  *two.add_logs() = Record("alice");
  *two.add_logs() = Record("bob");
  // Records are printed whatever the total says.
  auto stray = LogPage(0, 1, 50);
  *stray.add_logs() = Record("eve");
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    Audit::ListFilterResponse reply;
    std::string out;
  };
  // The "No logs available" line depends on the total and not on the records: a total of 0 prints
  // it even beside a record, while a total of 100 with no records does not. When both page sizes
  // are 0 the expected page count is 0, so the division has to be avoided.
  const std::vector<Case> cases = {
      {"two records",
       {},
       two,
       "\nTotal Logs: 101\n\n" + RecordBlock("alice") + RecordBlock("bob") +
           "\nPage 1 of 3 (Page Size: 50)\n"},
      {"nothing matches",
       {},
       LogPage(0, 1, 50),
       "\nTotal Logs: 0\n\nNo logs available under current filter.\n"
       "\nPage 1 of 0 (Page Size: 50)\n"},
      {"records beside a total of 0",
       {},
       stray,
       "\nTotal Logs: 0\n\nNo logs available under current filter.\n" + RecordBlock("eve") +
           "\nPage 1 of 0 (Page Size: 50)\n"},
      // The count divides by the size asked for; the line shows the reply's.
      {"the manager applies another page size",
       {"--page-size", "50"},
       LogPage(100, 1, 20),
       "\nTotal Logs: 100\n\n\nPage 1 of 2 (Page Size: 20)\n"},
      {"a page past the end",
       {"--page", "9"},
       LogPage(100, 9, 50),
       "\nTotal Logs: 100\n\n\nPage 9 of 2 (Page Size: 50)\n"},
      {"page size 0 asked for: the reply's size counts",
       {"--page-size", "0"},
       LogPage(45, 1, 20),
       "\nTotal Logs: 45\n\n\nPage 1 of 3 (Page Size: 20)\n"},
      {"page size 0 on both sides",
       {"--page-size", "0"},
       LogPage(45, 1, 0),
       "\nTotal Logs: 45\n\n\nPage 1 of 0 (Page Size: 0)\n"},
  };
  SaveLogin();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.Reply("AuditGetLogList", c.reply);
    EXPECT_SUCCEEDS_WITH(Run(Args({"audit", "log"}, c.flags)), c.out);
  }
}

TEST_F(AuditTest, LogAndExportSendTheFlagsUntrimmed) {
  // Lists are split at commas and empty items dropped: "networkAdmin,,regularUser" gives two user
  // types, and "," gives no event types at all, not the default "all". Spaces around the username
  // and the risk levels must survive.
  const std::vector<std::string> flags = {
      "--page",       "2",          "--page-size",  "10",
      "--username",   " jo ",       "--user-type",  "networkAdmin,,regularUser",
      "--risk-level", " high, low", "--event-type", ",",
      "-t",           "selfDefine", "-s",           "-5",
      "-e",           "10"};
  // Both commands are held to this one text, so a field added to either request must be added to
  // both. There is no event_types entry because the flag held no word.
  const std::string expected =
      R"(page: 2 page_size: 10 username: " jo " user_types: "networkAdmin" user_types: "regularUser"
         risk_levels: " high" risk_levels: " low"
         time_range { type: "selfDefine" range: -5 range: 10 })";
  SaveLogin("tok");
  EXPECT_EQ(Run(Args({"audit", "log"}, flags)).status, 0);
  // Run inside the test's home because the export leaves its file in the working directory.
  EXPECT_EQ(Run(Args({"audit", "export-log"}, flags), InDir(home)).status, 0);
  EXPECT_EQ(fake.Methods(), (std::vector<std::string>{"AuditGetLogList", "AuditExport"}));
  for (const auto& call : fake.Requests()) {
    EXPECT_EQ(call.authorization, "tok");
    EXPECT_TRUE(RequestIs(call, expected));
  }
  // The defaults: page 1 of 50, every list "all", three days.
  EXPECT_EQ(Run({"audit", "log"}).status, 0);
  // The log command has run twice by now, so the last request is the one made without flags.
  EXPECT_TRUE(RequestIs(fake.Requests("AuditGetLogList").back(),
                        R"(page: 1 page_size: 50 user_types: "all" event_types: "all"
                           risk_levels: "all" time_range { type: "threeDay" })"));
}

// Each entry guards one rule of the lookup: "T7" comes first to catch a match that ignores case,
// the second "t7" to catch one that takes the last match, and "8" has no time range to read. The
// range 3, 1 is in falling order to show it is passed on unsorted.
Audit::TemplateListResponse Templates() {
  Audit::TemplateListResponse list;
  auto* other = list.add_templates();
  other->set_audit_id("T7");
  other->set_username("not me");
  auto* chosen = list.add_templates();
  chosen->set_audit_id("t7");
  chosen->set_username("jo");
  chosen->add_user_types("networkAdmin");
  chosen->add_risk_levels(" high");
  chosen->mutable_time_range()->add_range(3);
  chosen->mutable_time_range()->add_range(1);
  auto* later = list.add_templates();
  later->set_audit_id("t7");
  later->set_username("second match");
  auto* bare = list.add_templates();  // no time range at all
  bare->set_audit_id("8");
  bare->add_event_types("serviceAccess");
  auto* weekly = list.add_templates();
  weekly->set_audit_id("9");
  weekly->mutable_time_range()->set_type("oneWeek");
  return list;
}

TEST_F(AuditTest, ATemplateReplacesTheFilterFlags) {
  struct Case {
    std::string id;
    std::string request;
  };
  // Only the page and page size come from the command line. A template's empty fields stay empty
  // in the request: "8" sends no user types and no risk levels, not the "all" that the flags
  // default to.
  const std::vector<Case> cases = {
      // The first exact match; an empty span word becomes "threeDay", the range stays.
      {"t7",
       R"(page: 3 page_size: 10 username: "jo" user_types: "networkAdmin" risk_levels: " high"
          time_range { type: "threeDay" range: 3 range: 1 })"},
      {"8",
       R"(page: 3 page_size: 10 event_types: "serviceAccess" time_range { type: "threeDay" })"},
      {"9", R"(page: 3 page_size: 10 time_range { type: "oneWeek" })"},
  };
  SaveLogin();
  // A standing reply, because each of the six runs looks the template up again.
  fake.AlwaysReply("AuditGetTemplateList", Templates());
  for (const auto& c : cases) {
    for (const std::string command : {"log", "export-log"}) {
      SCOPED_TRACE(command + " -i " + c.id);
      // The username, risk level and span given here differ from the templates' values, so a flag
      // that leaked into the request would break the match.
      auto r = Run({"audit", command, "-i", c.id, "--page", "3", "--page-size", "10", "--username",
                    "flag", "--risk-level", "low", "-t", "oneMonth"},
                   InDir(home));
      EXPECT_EQ(r.status, 0) << r.err;
      auto methods = fake.Methods();
      // Guards the index below, which would wrap around if fewer than two calls were recorded.
      ASSERT_GE(methods.size(), 2u);
      // The lookup has to come just before the log or export call, since that call's filter is
      // built from its result.
      EXPECT_EQ(methods[methods.size() - 2], "AuditGetTemplateList");
      EXPECT_TRUE(RequestIs(fake.Requests().back(), c.request));
    }
  }
  EXPECT_EQ(fake.Requests("AuditGetLogList").size(), cases.size());
  EXPECT_EQ(fake.Requests("AuditExport").size(), cases.size());
}

TEST_F(AuditTest, AnUnknownTemplateEndsTheCommand) {
  SaveLogin();
  fake.AlwaysReply("AuditGetTemplateList", Templates());
  for (const std::string command : {"log", "export-log"}) {
    SCOPED_TRACE(command);
    // The trailing space makes the id differ from "t7", so it must not match. The id is echoed as
    // given, which is why the expected message has two spaces before "found".
    auto r = Run({"audit", command, "-i", "t7 "}, InDir(home));
    EXPECT_EQ(r.out, "");
    EXPECT_FAILS_WITH(r, "no template matching given id t7  found, please retry");
  }
  // One lookup per command and nothing more: the failed match must stop both before they ask for
  // logs.
  EXPECT_EQ(fake.Methods(),
            (std::vector<std::string>{"AuditGetTemplateList", "AuditGetTemplateList"}));
  EXPECT_FALSE(std::filesystem::exists(home + "/audit_log.txt"));
}

TEST_F(AuditTest, ExportWritesTheRepliesBytesToTheWorkingDirectory) {
  // Symbolic links are resolved so that the path expected in the output equals the one the command
  // derives from its working directory.
  const std::string dir = std::filesystem::canonical(home).string();
  const std::string path = dir + "/audit_log.txt";
  SaveLogin();

  Audit::ExportFileResponse first;
  // The length is given because the content holds a zero byte: built from the literal alone, the
  // string would stop after 11 of its 15 bytes. Together with the 0xff byte it shows that the
  // content is written raw, not as text.
  first.set_content(std::string("id,user\n1,\xff\0jo\n", 15));
  // The path named in the reply must have no effect; the file is expected in the working directory
  // under its fixed name.
  first.set_file_path("/etc/ignored.txt");
  fake.Reply("AuditExport", first);
  EXPECT_SUCCEEDS_WITH(Run({"audit", "export-log"}, InDir(dir)),
                       "Successfully exported log to file: " + path + "\n");
  EXPECT_EQ(ReadFile(path), first.content());
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  // A second export replaces the file, keeping its permission bits; an empty content empties it.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  // One byte, shorter than the first export, so leftovers from a file that was not truncated would
  // show.
  Audit::ExportFileResponse second;
  second.set_content("x");
  fake.Reply("AuditExport", second);
  EXPECT_SUCCEEDS_WITH(Run({"audit", "export-log"}, InDir(dir)),
                       "Successfully exported log to file: " + path + "\n");
  EXPECT_EQ(ReadFile(path), "x");
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // No reply is queued for this third export; it must still succeed and leave the file empty.
  EXPECT_EQ(Run({"audit", "export-log"}, InDir(dir)).status, 0);
  EXPECT_EQ(ReadFile(path), "");

  // A file that cannot be written is a failure after the call.
  std::filesystem::remove(path);
  // A directory under the file's name makes the open fail whatever rights the user running the
  // test has, which removing write permission would not do for root.
  std::filesystem::create_directory(path);
  auto r = Run({"audit", "export-log"}, InDir(dir));
  EXPECT_EQ(r.out, "");
  EXPECT_FAILS_WITH(r, "failed to write audit log to file: open " + path + ": is a directory");
  // Four runs, four calls: the last one reached the manager too, and failed only when writing.
  EXPECT_EQ(fake.Requests("AuditExport").size(), 4u);
}

// ------------------------------------------------------------------------------ templates

TEST_F(AuditTest, TemplatesListEveryTemplateWithItsSpanWord) {
  // The entries cover the span column: a set word prints as it is, while an empty word and an
  // absent time range both print "threeDays", which differs from the "threeDay" sent in requests.
  // The first entry's type and range are set but have no column.
  Audit::TemplateListResponse list;
  auto* weekly = list.add_templates();
  weekly->set_audit_id("10001");
  weekly->set_audit_name("Weekly");
  weekly->set_audit_type("system");
  weekly->add_user_types("networkAdmin");
  weekly->add_user_types("regularUser");
  weekly->add_risk_levels("all");
  weekly->mutable_time_range()->set_type("oneWeek");
  weekly->mutable_time_range()->add_range(1);
  weekly->mutable_time_range()->add_range(2);
  auto* plain = list.add_templates();
  plain->set_audit_id("7");
  // Six characters but seven bytes in UTF-8. The column is padded by characters, 6 and 9 spaces
  // making 15, so counting bytes would shift the rest of the row.
  plain->set_audit_name("Équipe");
  plain->set_username("jo");
  // Called for its effect: it makes the time range present but empty, unlike the last entry, which
  // has none.
  plain->mutable_time_range();
  auto* monthly = list.add_templates();
  monthly->set_audit_id("8");
  monthly->set_audit_name("m");
  monthly->mutable_time_range()->set_type("oneMonth");
  auto* bare = list.add_templates();  // no time range at all
  bare->set_audit_id("9");
  bare->set_audit_name("bare");
  SaveLogin("tok");
  fake.Reply("AuditGetTemplateList", list);
  // The queued replies are served in order, so the second run gets the empty list. It must still
  // print both heading lines, with columns only as wide as their headings.
  fake.Reply("AuditGetTemplateList", Audit::TemplateListResponse());
  EXPECT_SUCCEEDS_WITH(
      Run({"audit", "templates"}),
      "\nAudit templates: \n\n"
      "ID     TEMPLATE NAME  USER  USER TYPES                  EVENT TYPES  RISK LEVELS  "
      "TIME RANGE\n"
      "--     -------------  ----  ----------                  -----------  -----------  "
      "----------\n"
      "10001  Weekly               [networkAdmin regularUser]  []           [all]        oneWeek   "
      " "
      "\n"
      "7      Équipe         jo    []                          []           []           threeDays "
      " "
      "\n"
      "8      m                    []                          []           []           oneMonth  "
      " "
      "\n"
      "9      bare                 []                          []           []           threeDays "
      " "
      "\n");
  EXPECT_SUCCEEDS_WITH(
      Run({"audit", "templates"}),
      "\nAudit templates: \n\n"
      "ID  TEMPLATE NAME  USER  USER TYPES  EVENT TYPES  RISK LEVELS  TIME RANGE\n"
      "--  -------------  ----  ----------  -----------  -----------  ----------\n");
  EXPECT_EQ(fake.Requests("AuditGetTemplateList")[0].authorization, "tok");
}

// An empty name given as `--name ""` counts as set: it passes the required-flag check and is sent
// on, unlike a missing flag. An empty `--event-type` likewise sends no event types in place of
// "all". The start 10 and end 5 show that the order of the two times is not checked.
TEST_F(AuditTest, CreateAndUpdateCheckTheNameThenSendEveryField) {
  struct Case {
    std::vector<std::string> args;
    std::string name;
    std::string method;
    std::string request;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"create-template", "-n", "mine"},
       "mine",
       "AuditCreateTemplate",
       R"(audit_name: "mine" user_types: "all" event_types: "all" risk_levels: "all"
          time_range { type: "threeDay" })",
       "Successfully created new template named 'mine'\n"},
      {{"create-template", "--name", "", "--username", " jo", "--user-type", "networkAdmin,",
        "--event-type", "", "--risk-level", "high, low", "-t", "selfDefine", "-s", "10", "-e", "5"},
       "",
       "AuditCreateTemplate",
       R"(username: " jo" user_types: "networkAdmin" risk_levels: "high" risk_levels: " low"
          time_range { type: "selfDefine" range: 10 range: 5 })",
       "Successfully created new template named ''\n"},
      // Flags not given replace the template's values with their defaults.
      {{"update-template", "--id", "42", "-n", "mine"},
       "mine",
       "AuditUpdateTemplate",
       R"(audit_id: "42" audit_name: "mine" audit_type: "selfDefine" user_types: "all"
          event_types: "all" risk_levels: "all" time_range { type: "threeDay" })",
       "Successfully updated template named 'mine'\n"},
      {{"update-template", "--id", "10001", "-n", "x", "-t", "oneWeek", "-s", "1", "-e", "2",
        "--event-type", "serviceAccess"},
       "x",
       "AuditUpdateTemplate",
       R"(audit_id: "10001" audit_name: "x" audit_type: "selfDefine" user_types: "all"
          event_types: "serviceAccess" risk_levels: "all"
          time_range { type: "oneWeek" range: 1 range: 2 })",
       std::string(kWarning) + "Successfully updated template named 'x'\n"},
  };
  SaveLogin("tok");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Requests pile up over the cases, so this marks where the current run's calls begin.
    const size_t before = fake.Requests().size();
    EXPECT_SUCCEEDS_WITH(Run(Args({"audit"}, c.args)), c.out);
    auto calls = fake.Requests();
    // Exactly two calls are expected, the name check and then the change. The assertion also
    // guards the indexing below.
    ASSERT_EQ(calls.size(), before + 2);
    EXPECT_EQ(calls[before].method, "AuditCheckTemplateName");
    EXPECT_TRUE(RequestIs(calls[before], "name: \"" + c.name + "\""));
    EXPECT_EQ(calls[before + 1].method, c.method);
    EXPECT_EQ(calls[before + 1].authorization, "tok");
    EXPECT_TRUE(RequestIs(calls[before + 1], c.request));
  }
}

// The id travels as text, without the quotes that the create and update messages put around a
// name. The listing test gives this same id to a template of type "system", and the command must
// send it all the same.
TEST_F(AuditTest, DeleteSendsAnyIdentifier) {
  SaveLogin("tok");
  EXPECT_SUCCEEDS_WITH(Run({"audit", "delete-template", "-i", "10001"}),
                       "Successfully deleted template id 10001\n");
  auto calls = fake.Requests("AuditDeleteTemplate");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].authorization, "tok");
  EXPECT_TRUE(RequestIs(calls[0], R"(id: "10001")"));
}

}  // namespace
}  // namespace testkit
