// The sandbox as a service that any local user can call: what a caller may send and make it
// keep, and how much of the history each caller may fill.

#include <google/protobuf/text_format.h>

#include <algorithm>
#include <functional>
#include <map>

#include "tests/e2e/access_rule.h"
#include "tests/e2e/sandbox_test.h"

namespace sandboxtest {
namespace {

using Stub = manager::KelvManager::Stub;
using WM = manager::WebManager;

// Caller text past its bound, a repeated field past its count, unknown fields past theirs: the
// request is refused before any handler sees it, and no record or console line keeps the text.
TEST_F(SandboxTest, RequestsPastTheirBoundsAreRefused) {
  EXPECT_FAILS_WITH(Run({"login", "-u", std::string(256, 'n'), "-p", "x"}),
                    "login failed: username or password is incorrect");
  EXPECT_FAILS_WITH(Run({"login", "-u", std::string(257, 'n'), "-p", "x"}),
                    "login failed: username is too long (257 bytes, at most 256)");
  EXPECT_FAILS_WITH(Run({"login", "-u", "admin", "-p", std::string(5000, 'p')}),
                    "login failed: password is too long (5000 bytes, at most 256)");
  LoginAs("admin", "Admin.2026");
  EXPECT_EQ(Run({"user", "list", "--filter", std::string(4096, 'f')}).status, 0);
  EXPECT_FAILS_WITH(Run({"user", "list", "--filter", std::string(4097, 'f')}),
                    "failed to get user list: filter_name is too long (4097 bytes, at most 4096)");

  const std::string token = Token("admin", "Admin.2026");
  manager::Empty none;
  WM::UserGroup::CreateRequest many;
  many.set_group_name("many");
  for (int i = 0; i < 1001; ++i) many.add_group_users("alice");
  WM::UserGroup::CreateRequest longMember;
  longMember.set_group_name("long");
  longMember.add_group_users("alice");
  longMember.add_group_users(std::string(4097, 'm'));
  WM::RegularUser::AccessControlRequest nested;
  nested.set_username("alice");
  nested.mutable_access_control()->mutable_time_rule()->set_start_time(std::string(4097, '0'));
  WM::AdminUser::ListFilterRequest unknown;
  unknown.GetReflection()->MutableUnknownFields(&unknown)->AddLengthDelimited(
      99, std::string(5000, 'u'));
  const struct {
    const char* what;
    std::function<grpc::Status()> call;
    std::string message;
  } cases[] = {
      {"a repeated field", [&] { return Call(&Stub::CreateUserGroup, many, none, token); },
       "group_users has too many entries (1001, at most 1000)"},
      {"an entry of one", [&] { return Call(&Stub::CreateUserGroup, longMember, none, token); },
       "group_users[1] is too long (4097 bytes, at most 4096)"},
      {"a nested field",
       [&] { return Call(&Stub::CreateRegularUserAccessControl, nested, none, token); },
       "access_control.time_rule.start_time is too long (4097 bytes, at most 4096)"},
      {"unknown fields",
       [&] {
         WM::AdminUser::ListFilterResponse reply;
         return Call(&Stub::GetAdminUserList, unknown, reply, token);
       },
       "the request carries 5004 bytes of fields this manager does not know, at most 4096"},
  };
  for (const auto& c : cases) {
    const grpc::Status status = c.call();
    EXPECT_EQ(status.error_code(), grpc::StatusCode::INVALID_ARGUMENT) << c.what;
    EXPECT_EQ(status.error_message(), Body(400, c.message)) << c.what;
  }
  EXPECT_EQ(State().userGroups.size(), 1u);

  // Past a mebibyte the server does not even read the message.
  WM::AdminUser::LoginRequest huge;
  huge.set_username(std::string(2 << 20, 'h'));
  WM::AdminUser::LoginResponse reply;
  EXPECT_EQ(Call(&Stub::AdminUserLogin, huge, reply).error_code(),
            grpc::StatusCode::RESOURCE_EXHAUSTED);

  for (const auto& r : State().audit) {
    EXPECT_LE(r.username.size() + r.object.size() + r.overview.size() + r.detail.size(), 2048u)
        << r.operation;
  }
  for (const auto& line : Log()) EXPECT_LE(line.size(), 1024u) << line.substr(0, 80);
}

// The texts of an access rule are bounded by what they hold (a date, a unit name), so that the
// stored rule stays small whatever a caller sends.
TEST_F(SandboxTest, AccessRuleTextsAreBoundedByWhatTheyHold) {
  const std::string token = Token("admin", "Admin.2026");
  manager::Empty none;
  WM::RegularUser::AccessControlRequest request;
  request.set_username("alice");
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(
      std::string(testkit::kDefaultRule) + " username: \"alice\"", &request));
  const std::string controls(4096, '\x01');
  const struct {
    std::string deadline, unit, message;  // message empty: accepted
  } cases[] = {
      {"2027-01-31", "GB", ""},
      {"2027-01-31 18:00:00", "mb", ""},
      {"", "", ""},
      {controls, "", "a traffic deadline is a date (YYYY-MM-DD), with a time (HH:MM:SS) or not"},
      {"2027-02-30", "",
       "a traffic deadline is a date (YYYY-MM-DD), with a time (HH:MM:SS) or not"},
      {"2027-01-31 24:00:00", "",
       "a traffic deadline is a date (YYYY-MM-DD), with a time (HH:MM:SS) or not"},
      {"", "parsecs", "unknown traffic used unit 'parsecs'"},
  };
  for (const auto& c : cases) {
    request.mutable_access_control()->mutable_traffic_rule()->set_deadline_time(c.deadline);
    request.mutable_access_control()->set_traffic_used_unit(c.unit);
    const grpc::Status status = Call(&Stub::CreateRegularUserAccessControl, request, none, token);
    if (c.message.empty()) {
      EXPECT_TRUE(status.ok()) << c.deadline << ": " << status.error_message();
    } else {
      EXPECT_EQ(status.error_code(), grpc::StatusCode::INVALID_ARGUMENT) << c.message;
      EXPECT_EQ(status.error_message(), Body(400, c.message));
    }
  }
}

// A time window the sandbox cannot serve is refused with its reason alike by the log, its
// statistics and a template; a window of a year and a day, the most it serves, is taken.
TEST_F(SandboxTest, AuditTimeWindowsAreChecked) {
  const std::string token = Token("admin", "Admin.2026");
  constexpr std::int64_t kDay = 86400, kLast = 253402300799;  // 9999-12-31 23:59:59
  const std::string backwards =
      "selfDefine needs a start and an end time, the start not after the end";
  const struct {
    std::string type;
    std::vector<std::int64_t> range;
    std::string error;  // empty when the window is served
  } cases[] = {
      {"lastYear", {}, "unknown time span 'lastYear'"},
      {"selfDefine", {5}, backwards},
      {"selfDefine", {6, 5}, backwards},
      {"selfDefine", {-kLast - 1, -kLast}, "time range out of bounds"},
      {"selfDefine", {kLast, kLast + 1}, "time range out of bounds"},
      {"selfDefine", {0, 366 * kDay + 1}, "a time range spans at most a year"},
      {"selfDefine", {0, 366 * kDay}, ""},
      {"oneMonth", {}, ""},
  };
  int named = 0;
  for (const auto& c : cases) {
    WM::Audit::TimeRangeRequest window;
    window.set_type(c.type);
    for (const std::int64_t end : c.range) window.add_range(end);
    const std::string expected = c.error.empty() ? "" : Body(400, c.error);
    WM::Audit::ListFilterRequest query;
    *query.mutable_time_range() = window;
    WM::Audit::ListFilterResponse logs;
    EXPECT_EQ(Call(&Stub::AuditGetLogList, query, logs, token).error_message(), expected) << c.type;
    WM::Audit::EventCountResponse count;
    EXPECT_EQ(Call(&Stub::AuditGetEventNum, window, count, token).error_message(), expected)
        << c.type;
    WM::Audit::TemplateData made;
    made.set_audit_name("window " + std::to_string(++named));
    *made.mutable_time_range() = window;
    manager::Empty none;
    EXPECT_EQ(Call(&Stub::AuditCreateTemplate, made, none, token).error_message(), expected)
        << c.type;
  }
}

// The sandbox holds a bounded number of each thing a caller can create.
TEST_F(SandboxTest, CollectionsAreBounded) {
  auto full = sandbox::Seed(started);
  while (full.admins.size() < 100) {
    full.admins.push_back(
        {"a" + std::to_string(full.admins.size()), "Pass.2026", "", 1, false, ""});
  }
  while (full.users.size() < 10000) {
    full.users.push_back(
        {"u" + std::to_string(full.users.size()), "Pass.2026", "regular", "", "", "", {}, {}, {}});
  }
  while (full.userGroups.size() < 500) {
    full.userGroups.push_back({"g" + std::to_string(full.userGroups.size()), {}, {}});
  }
  while (full.networks.size() < 500) {
    full.networks.push_back(
        {"n" + std::to_string(full.networks.size()), "n", "private", {}, "", ""});
  }
  while (full.networkGroups.size() < 500) {
    full.networkGroups.push_back({"ng" + std::to_string(full.networkGroups.size()),
                                  "ng" + std::to_string(full.networkGroups.size())});
  }
  while (full.templates.size() < 100) full.templates.push_back(full.templates.back());
  server_.reset();
  StartSandbox(std::move(full));
  LoginAs("admin", "Admin.2026");

  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string error;
  } cases[] = {
      {{"admin", "create", "-u", "extra", "-p", "Extra.2026", "-a", "1"},
       "",
       "admin creation failed: the sandbox holds at most 100 admins"},
      {{"user", "create", "-u", "extra", "-p", "Extra.2026"},
       "",
       "user creation failed: the sandbox holds at most 10000 users"},
      {{"user", "create-batch", "-u", "extra", "-c", "1"},
       "",
       "batch creation failed: the sandbox holds at most 10000 users"},
      {{"user-group", "create", "-g", "extra", "-n", "1", "--enabled", "true", "-w", "monday", "-s",
        "09:00:00", "-e", "17:00:00", "-t", "quota-based", "--value", "50"},
       "",
       "user group creation failed: the sandbox holds at most 500 user groups"},
      {{"network", "create", "-n", "extra", "-s", "10.99.0.0/16"},
       "1\n",
       "network creation failed: the sandbox holds at most 500 networks"},
      {{"network-group", "create", "-g", "extra"},
       "",
       "network group creation failed: the sandbox holds at most 500 network groups"},
      {{"audit", "create-template", "-n", "extra"},
       "",
       "template creation failed: the sandbox holds at most 100 templates"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_FAILS_WITH(Run(c.args, c.input), c.error);
  }
  const auto state = State();
  EXPECT_EQ(state.admins.size(), 100u);
  EXPECT_EQ(state.users.size(), 10000u);
  EXPECT_EQ(state.templates.size(), 100u);
}

// Logins pile up no more than 100 sessions of an admin, requests for e-mail codes no more than
// 100 codes waiting per asking admin; its oldest code goes first.
TEST_F(SandboxTest, SessionsAndWaitingCodesAreBounded) {
  for (int i = 0; i < 101; ++i) Token("admin", "Admin.2026");
  const auto sessions = State().sessions;
  EXPECT_EQ(std::count_if(sessions.begin(), sessions.end(),
                          [](const auto& s) { return s.second == "admin"; }),
            100);

  const std::string token = Token("admin", "Admin.2026");
  manager::Empty none;
  manager::Common::Email::SendRequest send;
  for (int i = 0; i <= 100; ++i) {
    send.set_email(std::to_string(100 - i) + "@example.org");
    ASSERT_TRUE(Call(&Stub::EmailSendCode, send, none, token).ok());
  }
  manager::Common::Email::VerifyRequest verify;
  verify.set_email_code(kCode);
  verify.set_email("100@example.org");
  EXPECT_EQ(
      Call(&Stub::EmailVerifyCode, verify, none, token).error_message(),
      Body(412, "no e-mail code for 100@example.org is waiting to be used; ask for a new one"));
  verify.set_email("99@example.org");
  EXPECT_TRUE(Call(&Stub::EmailVerifyCode, verify, none, token).ok());
}

// The history keeps at most so many records and so many bytes of them, dropping the oldest of
// whoever holds the most.
TEST_F(SandboxTest, AuditHistoryIsBoundedInRecordsAndBytes) {
  server_.reset();
  auditLimits.records = 20;
  StartSandbox(sandbox::Seed(started));
  const std::string token = Token("admin", "Admin.2026");
  manager::Empty none;
  WM::AdminUser::InfoResponse info;
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(Call(&Stub::GetAdminUserInfo, none, info, token).ok());
  // The seeded records of the others stay; the admin's own newest fill the rest.
  const auto admins = [](const std::vector<sandbox::AuditRecord>& records) {
    std::vector<sandbox::AuditRecord> own;
    for (const auto& r : records) {
      if (r.username == "admin") own.push_back(r);
    }
    return own;
  };
  auto audit = State().audit;
  ASSERT_EQ(audit.size(), 20u);
  auto own = admins(audit);
  ASSERT_EQ(own.size(), 15u);
  EXPECT_EQ(own.front().id, own.back().id - 14);
  EXPECT_EQ(audit.back().operation, "GetAdminUserInfo");

  server_.reset();
  auditLimits.records = 1000;
  auditLimits.bytes = 16 << 10;
  StartSandbox(sandbox::Seed(started));
  const std::string admin = Token("admin", "Admin.2026");
  WM::RegularUser::Username missing;
  missing.set_username(std::string(256, 'x'));
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(Call(&Stub::DeleteRegularUser, missing, none, admin).error_code(),
              grpc::StatusCode::NOT_FOUND);
  }
  audit = State().audit;
  size_t bytes = 0;
  for (const auto& r : audit) {
    bytes += r.username.size() + r.userType.size() + r.operation.size() + r.object.size() +
             r.device.size() + r.eventType.size() + r.riskLevel.size() + r.overview.size() +
             r.detail.size();
  }
  EXPECT_LE(bytes, 16u << 10);
  // Kept: the admin's newest records, as many as fit beside the others'.
  own = admins(audit);
  EXPECT_GE(own.size(), 8u);
  EXPECT_LT(own.size(), 20u);
  EXPECT_EQ(own.back().id, own.front().id + own.size() - 1);
  EXPECT_EQ(audit.back().operation, "DeleteRegularUser");
}

// A full history drops the oldest record of whoever holds the most: an admin's many calls push
// out that admin's own records only, never another's.
TEST_F(SandboxTest, OneAdminsCallsPushOutOnlyTheirOwnHistory) {
  server_.reset();
  auditLimits.records = 100;
  StartSandbox(sandbox::Seed(started));
  const std::string admin = Token("admin", "Admin.2026");
  manager::Empty none;
  WM::AdminUser::InfoResponse info;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(Call(&Stub::GetAdminUserInfo, none, info, admin).ok());
  const std::string nodekeeper = Token("nodekeeper", "Node.2026");
  WM::ServiceNode::ListFilterRequest nodes;
  nodes.set_page(1);
  nodes.set_page_size(10);
  WM::ServiceNode::ListFilterResponse list;
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(Call(&Stub::GetServiceNodeList, nodes, list, nodekeeper).ok());
  }
  // A big share stays big: the admin makes the calls that then push out its own.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(Call(&Stub::GetAdminUserInfo, none, info, admin).ok());

  std::map<std::string, size_t> held;
  std::uint64_t previous = 0;
  for (const auto& r : State().audit) {
    ++held[r.username];
    EXPECT_LT(previous, r.id) << "the history keeps its order";
    previous = r.id;
  }
  // The seeded history: one record each of alice, carol, bob, the system and nodekeeper, and
  // admin's login. Then admin's login and 30 calls; nodekeeper's login and 300 calls.
  EXPECT_EQ(held["alice"], 1u);
  EXPECT_EQ(held[""], 1u);
  EXPECT_EQ(held["admin"], 32u);
  EXPECT_EQ(held["nodekeeper"], 100u - 32u - 4u);
}

// Callers who are not logged in can fill their own small share of the history, never push the
// rest of it out.
TEST_F(SandboxTest, RefusedCallsOfUnknownCallersKeepTheHistory) {
  server_.reset();
  auditLimits.records = 100;
  auditLimits.anonymous = 20;
  StartSandbox(sandbox::Seed(started));
  LoginAs("admin", "Admin.2026");
  EXPECT_SUCCEEDS_WITH(Run({"user", "create", "-u", "keeper", "-p", "Keeper.2026"}),
                       "Successfully created user named 'keeper'\n");

  WM::AdminUser::LoginRequest login;
  WM::AdminUser::LoginResponse reply;
  for (int i = 0; i < 150; ++i) {
    // Unknown names, and a known one with a wrong password.
    login.set_username(i % 2 == 0 ? "intruder" + std::to_string(i) : "admin");
    login.set_password("guess" + std::to_string(i));
    ASSERT_EQ(Call(&Stub::AdminUserLogin, login, reply).error_code(),
              grpc::StatusCode::UNAUTHENTICATED);
  }
  manager::Empty none;
  WM::AdminUser::InfoResponse info;
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(Call(&Stub::GetAdminUserInfo, none, info, "forged").error_code(),
              grpc::StatusCode::UNAUTHENTICATED);
  }

  const auto audit = State().audit;
  std::vector<std::uint64_t> kept;
  size_t refused = 0;
  for (const auto& r : audit) {
    if (r.userType.empty() && !r.ok && r.device == "admin-cli") {
      ++refused;
    } else {
      kept.push_back(r.id);
    }
  }
  EXPECT_EQ(refused, 20u);
  EXPECT_EQ(audit.back().operation, "GetAdminUserInfo");
  // The seeded history, the admin's login and the user it created.
  EXPECT_EQ(kept, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));

  const auto log = Run({"audit", "log", "-t", "oneMonth", "--page-size", "1000"});
  EXPECT_EQ(log.status, 0) << log.err;
  EXPECT_NE(log.out.find("OPERATION: CreateRegularUser | OBJECT: keeper\n"), std::string::npos);
  EXPECT_NE(log.out.find("OPERATION: connect | OBJECT: office-lan\n"), std::string::npos);
}

}  // namespace
}  // namespace sandboxtest
