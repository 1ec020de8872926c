// The sandbox as a service that any local user can call: what a caller may send and make it
// keep, its verification codes, what the admin of service nodes may do, and what reaches its
// console and its exports.

#include <google/protobuf/text_format.h>
#include <grpcpp/generic/generic_stub.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/e2e/access_rule.h"
#include "tests/e2e/sandbox_process.h"
#include "tests/e2e/sandbox_test.h"

namespace sandboxtest {
namespace {

using Stub = manager::KelvManager::Stub;
using WM = manager::WebManager;

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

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

// MFA and e-mail codes last five minutes and die at the fifth wrong try (which, for MFA, locks
// the account's MFA step: see SandboxSecretsTest); a new one must then be asked for. A code
// serves only the admin who asked for it.
TEST_F(SandboxTest, VerificationCodesExpireAndTakeFiveWrongTries) {
  const std::string prompt =
      "Your account is protected by MFA.\n Please enter your verification code (or 'quit' to "
      "cancel): ";
  const auto opsSessions = [&] {
    const auto sessions = State().sessions;
    return std::count_if(sessions.begin(), sessions.end(),
                         [](const auto& s) { return s.second == "ops"; });
  };
  // Four wrong codes leave the right one good.
  const auto fourth =
      Run({"login", "-u", "ops", "-p", "Ops.2026"}, "1\n2\n3\n4\n" + std::string(kCode) + "\n");
  EXPECT_EQ(fourth.status, 0) << fourth.err;
  EXPECT_EQ(opsSessions(), 1);
  // The fifth kills it.
  const auto fifth = Run({"login", "-u", "ops", "-p", "Ops.2026"},
                         "1\n2\n3\n4\n5\n" + std::string(kCode) + "\nquit\n");
  EXPECT_FAILS_WITH(fifth, "login canceled by user");
  EXPECT_NE(fifth.out.find(" after 5 wrong codes in a row; log in again then"), std::string::npos)
      << fifth.out;
  EXPECT_EQ(opsSessions(), 1);
  clockOffset += 30;
  manager::Common::Mfa::Login dead;
  dead.set_username("ops");
  dead.set_mfa_code(kCode);
  manager::Common::User::Token unused;
  EXPECT_EQ(Call(&Stub::MfaLogin, dead, unused).error_message(),
            Body(412, "no MFA code for ops is waiting to be used; log in again for a new one"));

  // Five minutes.
  WM::AdminUser::LoginRequest login;
  login.set_username("ops");
  login.set_password("Ops.2026");
  WM::AdminUser::LoginResponse pending;
  manager::Common::Mfa::Login mfa;
  mfa.set_username("ops");
  mfa.set_mfa_code(kCode);
  manager::Common::User::Token token;
  ASSERT_TRUE(Call(&Stub::AdminUserLogin, login, pending).ok());
  clockOffset += 299;
  EXPECT_TRUE(Call(&Stub::MfaLogin, mfa, token).ok());
  ASSERT_TRUE(Call(&Stub::AdminUserLogin, login, pending).ok());
  clockOffset += 300;
  const auto late = Call(&Stub::MfaLogin, mfa, token);
  EXPECT_EQ(late.error_code(), grpc::StatusCode::FAILED_PRECONDITION);
  EXPECT_EQ(late.error_message(),
            Body(412, "the MFA code for ops has expired; log in again for a new one"));

  // An e-mail code: five wrong tries, and the admin's password stays.
  LoginAs("admin", "Admin.2026");
  const auto guessed =
      Run({"admin", "retrieve-pwd", "-p", "Admin.2099", "-e", "admin@sandbox.test"},
          "1\n2\n3\n4\n5\n" + std::string(kCode) + "\nquit\n");
  EXPECT_FAILS_WITH(guessed, "password retrieval canceled by user");
  EXPECT_NE(guessed.out.find("the e-mail code for admin@sandbox.test was wrong 5 times and no "
                             "longer holds; ask for a new one"),
            std::string::npos)
      << guessed.out;
  EXPECT_EQ(State().admins[0].password, "Admin.2026");
  EXPECT_EQ(Run({"admin", "retrieve-pwd", "-p", "Admin.2027", "-e", "admin@sandbox.test"},
                "1\n" + std::string(kCode) + "\n")
                .status,
            0);
  EXPECT_EQ(State().admins[0].password, "Admin.2027");

  // Expired; and good for its asker only.
  const std::string admin = Token("admin", "Admin.2027");
  const std::string keeper = Token("nodekeeper", "Node.2026");
  manager::Common::Email::SendRequest send;
  send.set_email("x@example.org");
  manager::Common::Email::VerifyRequest verify;
  verify.set_email("x@example.org");
  verify.set_email_code(kCode);
  manager::Empty none;
  ASSERT_TRUE(Call(&Stub::EmailSendCode, send, none, admin).ok());
  EXPECT_EQ(Call(&Stub::EmailVerifyCode, verify, none, keeper).error_message(),
            Body(412, "no e-mail code for x@example.org is waiting to be used; ask for a new one"));
  clockOffset += 300;
  EXPECT_EQ(Call(&Stub::EmailVerifyCode, verify, none, admin).error_message(),
            Body(412, "the e-mail code for x@example.org has expired; ask for a new one"));
  ASSERT_TRUE(Call(&Stub::EmailSendCode, send, none, admin).ok());
  EXPECT_TRUE(Call(&Stub::EmailVerifyCode, verify, none, admin).ok());
}

// Control characters in a caller's text are shown escaped on the console, long values cut; in an
// exported CSV file no caller's text starts a formula.
TEST_F(SandboxTest, CallerTextDrivesNeitherTheConsoleNorASpreadsheet) {
  const std::string forged =
      "evil\n12:00:00  AdminUserLogin  by admin  -> OK\x1b[2J\xe2\x80\xae\x7f\xc2\x9b\t.";
  const std::string shown =
      "evil\\x0a12:00:00  AdminUserLogin  by admin  -> OK\\x1b[2J\\u202e\\x7f\\u009b\\x09.";
  EXPECT_EQ(Run({"login", "-u", forged, "-p", "x"}).status, 1);
  EXPECT_EQ(Run({"login", "-u", std::string(200, 'l'), "-p", "x"}).status, 1);
  const auto log = Log();
  for (const auto& line : log) {
    EXPECT_EQ(line.find_first_of("\n\t\x1b\x7f"), std::string::npos) << line;
    EXPECT_EQ(line.find("\xe2\x80\xae"), std::string::npos) << line;
  }
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0].substr(8), "  AdminUserLogin  by " + shown + "  on " + shown +
                                  "  -> Unauthenticated: username or password is incorrect");
  const std::string cut = std::string(128, 'l') + "…(+72 bytes)";
  EXPECT_EQ(log[1].substr(8), "  AdminUserLogin  by " + cut + "  on " + cut +
                                  "  -> Unauthenticated: username or password is incorrect");

  const std::vector<std::string> formulas = {
      "=HYPERLINK(\"http://x\",\"y\")", "+1+1", "-1+1", "@SUM(1)", "\tx=1", "\rx=1"};
  for (const auto& name : formulas) EXPECT_EQ(Run({"login", "-u", name, "-p", "x"}).status, 1);
  LoginAs("admin", "Admin.2026");
  ASSERT_EQ(Run({"audit", "export-log", "--page-size", "1000", "-t", "selfDefine", "-s",
                 std::to_string(started - 1), "-e", std::to_string(UnixNow() + 5)})
                .status,
            0);
  const std::string csv = ReadAll(home + "/audit_log.txt");
  for (const auto& name : formulas) {
    std::string quoted = "\"'";
    for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += "\"";
    EXPECT_NE(csv.find("," + quoted + ",,AdminUserLogin," + quoted + ",admin-cli,"),
              std::string::npos)
        << name;
  }
}

// The admin of service nodes (permission 1) may make every service-node call and manage its own
// account; every other call is refused.
TEST_F(SandboxTest, TheAdminOfServiceNodesManagesServiceNodesAndItsOwnAccountOnly) {
  auto seeded = sandbox::Seed(started);
  seeded.admins[2].email = "nodes@sandbox.test";
  server_.reset();
  StartSandbox(std::move(seeded));
  const std::string denied =
      "permission denied: admin nodekeeper may manage service nodes and its own account only";
  const std::string code = std::string(kCode) + "\n";

  struct Row {
    std::vector<std::string> args;
    std::string input;
    std::string method;  // the call that decides the command
    bool allowed;
  };
  const std::vector<Row> rows = {
      {{"admin", "info"}, "", "GetAdminUserInfo", true},
      {{"service-node", "list"}, "", "GetServiceNodeList", true},
      {{"service-node", "info", "-c", "hQ7xK2mP"}, "", "GetServiceNodeInfoByID", true},
      {{"service-node", "update", "-c", "hQ7xK2mP", "-n", "sn-hq-1", "-a", "192.168.10.11",
        "--port-start", "1000", "--port-end", "2000", "-j", "113664"},
       "",
       "UpdateServiceNode",
       true},
      {{"service-node", "toggle", "-c", "Ed9wV3cZ", "-t", "on"},
       "",
       "BringServiceNodeOnline",
       true},
      {{"service-node", "toggle", "-c", "Ed9wV3cZ", "-t", "off"},
       "",
       "SetServiceNodeOffline",
       true},
      {{"service-node", "error-info", "-c", "Lb4nR8sT"}, "", "GetServiceNodeErrInfo", true},
      {{"service-node", "clear-error", "-c", "Lb4nR8sT"}, "", "ClearServiceNodeErrors", true},
      {{"service-node", "version", "-c", "Lb4nR8sT"}, "", "GetServiceNodeVersionInfo", true},
      {{"modify-pwd", "-u", "nodekeeper", "-o", "Node.2026", "-n", "Node.2027"},
       "",
       "ModifyUserPassword",
       true},
      {{"admin", "modify-email", "-u", "nodekeeper", "-o", "nodes@sandbox.test", "-n",
        "keeper@sandbox.test"},
       code + code,
       "SetAdminUserEmail",
       true},
      {{"admin", "retrieve-pwd", "-p", "Node.2028", "-e", "keeper@sandbox.test"},
       code,
       "RetrieveAdminPassword",
       true},

      {{"modify-pwd", "-u", "admin", "-o", "Admin.2026", "-n", "Admin.2099"},
       "",
       "ModifyUserPassword",
       false},
      {{"admin", "modify-email", "-u", "admin", "-o", "keeper@sandbox.test", "-n",
        "other@sandbox.test"},
       code + code,
       "SetAdminUserEmail",
       false},
      {{"admin", "retrieve-pwd", "-p", "Admin.2099", "-e", "admin@sandbox.test"},
       code,
       "RetrieveAdminPassword",
       false},
      {{"reset-pwd", "-u", "admin", "-p", "Admin.2099"}, "", "AdminUserResetPassword", false},
      {{"admin", "create", "-u", "extra", "-p", "Extra.2026", "-a", "1"},
       "",
       "CreateAdminUser",
       false},
      {{"admin", "delete", "-u", "ops"}, "", "DeleteAdminUser", false},
      {{"admin", "list"}, "", "GetAdminUserList", false},
      {{"user", "create", "-u", "extra", "-p", "Extra.2026"}, "", "CreateRegularUser", false},
      {{"user", "create-batch", "-u", "extra", "-c", "2"}, "", "BatchCreateRegularUser", false},
      {{"user", "delete", "-u", "bob"}, "", "DeleteRegularUser", false},
      {{"user", "list"}, "", "GetRegularUserList", false},
      {{"user", "info", "-u", "alice"}, "", "RegularUserStaticInfo", false},
      {{"user", "create-access-control", "-u", "alice"},
       "",
       "CreateRegularUserAccessControl",
       false},
      {{"user", "delete-access-control", "-u", "alice"}, "", "GetRegularUserList", false},
      {{"user-group", "create", "-g", "extra"}, "", "CreateUserGroup", false},
      {{"user-group", "delete", "-n", "staff"}, "", "DeleteUserGroup", false},
      {{"user-group", "list"}, "", "GetUserGroupList", false},
      {{"user-group", "update", "-g", "staff"}, "", "UpdateUserGroup", false},
      {{"network", "create", "-n", "extra", "-s", "10.99.0.0/16"},
       "1\n",
       "GetEncryptionList",
       false},
      {{"network", "delete", "--id", "113666"}, "", "DeleteNetwork", false},
      {{"network", "update", "--id", "113666", "-r", "10.99.0.0/16"}, "", "UpdateNetwork", false},
      {{"network", "list"}, "", "GetNetworkList", false},
      {{"network-group", "create", "-g", "extra"}, "", "CreateNetworkGroup", false},
      {{"network-group", "delete", "-i", "2"}, "", "DeleteNetworkGroup", false},
      {{"network-group", "update", "-i", "2", "-g", "extra"}, "", "UpdateNetworkGroup", false},
      {{"network-group", "list"}, "", "GetNetworkGroupList", false},
      {{"audit", "event-num"}, "", "AuditGetEventNum", false},
      {{"audit", "event-trend"}, "", "AuditGetEventTrend", false},
      {{"audit", "event-distribution"}, "", "AuditGetEventDistribution", false},
      {{"audit", "risk-level-distribution"}, "", "AuditGetRiskLevelDistribution", false},
      {{"audit", "user-distribution"}, "", "AuditGetUserDistribution", false},
      {{"audit", "top-user"}, "", "AuditGetTopUser", false},
      {{"audit", "time-trend"}, "", "AuditGetReportTimeTrend", false},
      {{"audit", "log"}, "", "AuditGetLogList", false},
      {{"audit", "export-log"}, "", "AuditExport", false},
      {{"audit", "templates"}, "", "AuditGetTemplateList", false},
      {{"audit", "create-template", "-n", "extra"}, "", "AuditCheckTemplateName", false},
      {{"audit", "delete-template", "-i", "10001"}, "", "AuditDeleteTemplate", false},
      {{"logout"}, "", "AdminUserLogout", true},
  };

  // The calls no command decides, made through a stub.
  const std::string token = Token("nodekeeper", "Node.2026");
  manager::Empty none;
  WM::RegularUser::CreateBatchContentResponse batch;
  WM::RegularUser::Username alice;
  alice.set_username("alice");
  WM::Network::CreateRequest network;
  network.set_network_name("extra");
  WM::Network::Id id;
  WM::Audit::TemplateData data;
  data.set_audit_name("extra");
  data.set_audit_id("10001");
  const std::map<std::string, std::function<grpc::Status()>> direct = {
      {"ExportRegularUserCreateFile",
       [&] { return Call(&Stub::ExportRegularUserCreateFile, none, batch, token); }},
      {"DeleteRegularUserAccessControl",
       [&] { return Call(&Stub::DeleteRegularUserAccessControl, alice, none, token); }},
      {"CreateNetwork", [&] { return Call(&Stub::CreateNetwork, network, id, token); }},
      {"AuditCreateTemplate", [&] { return Call(&Stub::AuditCreateTemplate, data, none, token); }},
      {"AuditUpdateTemplate", [&] { return Call(&Stub::AuditUpdateTemplate, data, none, token); }},
  };
  std::set<std::string> covered = {"AdminUserLogin", "MfaLogin"};  // anybody's
  for (const auto& [method, call] : direct) {
    const grpc::Status status = call();
    EXPECT_EQ(status.error_code(), grpc::StatusCode::PERMISSION_DENIED) << method;
    EXPECT_EQ(status.error_message(), Body(403, denied)) << method;
    covered.insert(method);
  }

  LoginAs("nodekeeper", "Node.2026");
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    const std::uint64_t before = State().audit.back().id;
    const RunResult run = Run(row.args, row.input);
    std::vector<sandbox::AuditRecord> calls;
    for (const auto& r : State().audit) {
      if (r.id > before) calls.push_back(r);
    }
    const auto decisive = std::find_if(calls.begin(), calls.end(), [&](const auto& r) {
      return r.operation == row.method && r.ok == row.allowed;
    });
    ASSERT_NE(decisive, calls.end()) << run.out << run.err;
    if (row.allowed) {
      EXPECT_EQ(run.status, 0) << run.err;
      for (const auto& r : calls) {
        EXPECT_TRUE(r.ok) << r.detail;
        covered.insert(r.operation);
      }
    } else {
      EXPECT_EQ(run.status, 1) << run.out;
      EXPECT_TRUE(decisive->detail.ends_with(" refused: " + denied)) << decisive->detail;
      EXPECT_NE((run.out + run.err).find(denied), std::string::npos) << run.out << run.err;
      covered.insert(row.method);
    }
  }
  const auto state = State();
  EXPECT_EQ(state.admins[0].password, "Admin.2026");
  EXPECT_EQ(state.admins[0].email, "admin@sandbox.test");
  EXPECT_EQ(state.admins[2].password, "Node.2028");
  EXPECT_EQ(state.admins[2].email, "keeper@sandbox.test");
  EXPECT_EQ(state.users.size(), 3u);

  // Every call the sandbox serves is in the table.
  const auto* service = google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(
      manager::KelvManager::service_full_name());
  ASSERT_NE(service, nullptr);
  for (int i = 0; i < service->method_count(); ++i) {
    const std::string& method = service->method(i)->name();
    if (method == "RefreshUserToken" || method == "GetManagerVersion") continue;  // not served
    EXPECT_TRUE(covered.contains(method)) << method;
  }
}

// A console reader that goes away leaves the sandbox serving.
TEST_F(SandboxProcessTest, KeepsServingWhenItsConsoleReaderGoesAway) {
  testkit::RunOptions options;
  options.stdoutTo = testkit::Sink::BrokenPipe;
  const RunResult sandbox = Serve({}, options, [&](int) {
    EXPECT_SUCCEEDS_WITH(Client({"login", "-u", "admin", "-p", "Admin.2026"}),
                         "Successfully logged in as admin\n");
    EXPECT_EQ(Client({"user", "list"}).status, 0);
  });
  EXPECT_EQ(sandbox.signal, 0);
  EXPECT_EQ(sandbox.status, 0) << sandbox.err;
}

// The console shows each call as it is served, with no stop needed to see it; a reader killed
// meanwhile has every line it read whole, and the sandbox serves on and stops cleanly.
TEST_F(SandboxProcessTest, ConsoleLinesReachTheReaderAsCallsAreServed) {
  const std::string fifo = home + "/console.fifo", seen = home + "/seen.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    execl("/bin/sh", "sh", "-c", "exec cat \"$0\" >\"$1\"", fifo.c_str(), seen.c_str(), nullptr);
    _exit(127);
  }
  const auto shown = [&](const std::string& text) {
    // (Within 30 s, for an emulated sandbox on a loaded machine.)
    for (int i = 0; i < 3000; ++i) {
      if (testkit::ReadWholeFile(seen).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  testkit::RunOptions options;
  options.stdoutTo = testkit::Sink::File;
  options.stdoutFile = fifo;
  const RunResult sandbox = Serve({}, options, [&](int) {
    EXPECT_SUCCEEDS_WITH(Client({"login", "-u", "admin", "-p", "Admin.2026"}),
                         "Successfully logged in as admin\n");
    EXPECT_TRUE(shown("  AdminUserLogin  by admin  on admin  -> OK\n"));
    EXPECT_EQ(Client({"user", "list"}).status, 0);
    EXPECT_TRUE(shown("  GetRegularUserList  by admin  -> OK\n"));
    kill(reader, SIGKILL);
    int status = 0;
    waitpid(reader, &status, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Client({"user", "list"}).status, 0);
  });
  kill(reader, SIGKILL);
  waitpid(reader, nullptr, 0);
  EXPECT_EQ(sandbox.signal, 0);
  EXPECT_EQ(sandbox.status, 0) << sandbox.err;
  const std::string text = testkit::ReadWholeFile(seen);
  EXPECT_TRUE(text.starts_with("REDIDORE sandbox manager listening on localhost:7926"));
  EXPECT_TRUE(text.ends_with("\n"));
}

// At a clean stop the console has a line for every call served, then the stop's.
TEST_F(SandboxProcessTest, ConsoleHasEveryLineAtAStop) {
  const std::string console = home + "/console.txt";
  testkit::RunOptions options;
  options.stdoutTo = testkit::Sink::File;
  options.stdoutFile = console;
  constexpr int kCalls = 200;
  const RunResult sandbox = Serve({}, options, [&](int) {
    const auto stub = manager::KelvManager::NewStub(
        grpc::CreateChannel("localhost:7926", grpc::InsecureChannelCredentials()));
    manager::Empty none;
    WM::AdminUser::InfoResponse info;
    for (int i = 0; i < kCalls; ++i) {
      grpc::ClientContext context;
      EXPECT_EQ(stub->GetAdminUserInfo(&context, none, &info).error_code(),
                grpc::StatusCode::UNAUTHENTICATED);
    }
  });
  EXPECT_EQ(sandbox.status, 0) << sandbox.err;
  std::istringstream lines(testkit::ReadWholeFile(console));
  int calls = 0;
  std::string line, last;
  while (std::getline(lines, line)) {
    if (line.find("  GetAdminUserInfo  -> Unauthenticated: ") != std::string::npos) ++calls;
    last = line;
  }
  EXPECT_EQ(calls, kCalls);
  EXPECT_EQ(last, "sandbox stopped (Terminated)");
}

std::int64_t ResidentKiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stoll(line.substr(6));
  }
  return -1;
}

// A hundred failed logins with names of a megabyte cost the sandbox little memory, state file
// and console.
// A caller's bytes never reach the operator's standard error: a text that is not UTF-8 is
// refused, and the schema library's complaint about it is not written.
TEST_F(SandboxProcessTest, ACallersBytesNeverReachItsStandardError) {
  const RunResult sandbox = Serve({}, {}, [&](int) {
    // Sent as bytes: the schema library would refuse to write such a text itself.
    const auto channel = grpc::CreateChannel("localhost:7926", grpc::InsecureChannelCredentials());
    grpc::GenericStub stub(channel);
    WM::AdminUser::LoginRequest login;
    login.set_username("UTF8-ONE");
    login.set_password("x");
    std::string bytes = login.SerializeAsString();
    bytes.replace(bytes.find("UTF8-ONE"), 8, "\xff\xfe\x1b[2J\n!");  // as long
    for (int i = 0; i < 3; ++i) {
      grpc::Slice slice(bytes);
      const grpc::ByteBuffer request(&slice, 1);
      grpc::ByteBuffer reply;
      grpc::ClientContext context;
      std::mutex mu;
      std::condition_variable cv;
      bool done = false;
      grpc::Status status;
      stub.UnaryCall(&context, "/manager.KelvManager/AdminUserLogin", grpc::StubOptions(), &request,
                     &reply, [&](grpc::Status s) {
                       const std::lock_guard lock(mu);
                       status = std::move(s);
                       done = true;
                       cv.notify_one();
                     });
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return done; });
      EXPECT_FALSE(status.ok());
    }
  });
  EXPECT_EQ(sandbox.status, 0);
  EXPECT_EQ(sandbox.err, "");
}

TEST_F(SandboxProcessTest, HugeNamesCostLittle) {
  const std::string state = home + "/state.json", console = home + "/console.txt";
  testkit::RunOptions options;
  options.stdoutTo = testkit::Sink::File;
  options.stdoutFile = console;
  options.timeoutMs = 120000;
  std::int64_t before = 0, after = 0;
  const RunResult sandbox = Serve({"--state", state}, options, [&](int pid) {
    const auto stub = manager::KelvManager::NewStub(
        grpc::CreateChannel("localhost:7926", grpc::InsecureChannelCredentials()));
    before = ResidentKiB(pid);
    WM::AdminUser::LoginRequest login;
    login.set_password("x");
    WM::AdminUser::LoginResponse reply;
    for (int i = 0; i < 100; ++i) {
      login.set_username(std::to_string(i) + std::string(1000000, 'n'));
      grpc::ClientContext context;
      EXPECT_FALSE(stub->AdminUserLogin(&context, login, &reply).ok());
    }
    after = ResidentKiB(pid);
  });
  EXPECT_EQ(sandbox.status, 0) << sandbox.err;
  const auto stateBytes = std::filesystem::file_size(state);
  const auto consoleBytes = std::filesystem::file_size(console);
  std::printf(
      "sandbox after 100 logins with 1 MB names: resident %lld KiB -> %lld KiB, state "
      "file %zu bytes, console %zu bytes\n",
      static_cast<long long>(before), static_cast<long long>(after),
      static_cast<size_t>(stateBytes), static_cast<size_t>(consoleBytes));
#ifndef __SANITIZE_ADDRESS__
  // (The address sanitizer keeps freed memory aside, up to 256 MiB, to catch late uses. Under an
  // emulator the resident memory is the emulator's, the code it translated included.)
  if (!testkit::Emulated()) {
    EXPECT_LT(after - before, 32 << 10);
  }
#endif
  EXPECT_LT(stateBytes, 1u << 20);
  EXPECT_LT(consoleBytes, 100u << 10);
}

}  // namespace
}  // namespace sandboxtest
