// The sandbox as a service that any local user can call: its verification codes, what the
// admin of service nodes may do, and what reaches its console and its exports.

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "tests/e2e/access_rule.h"
#include "tests/e2e/sandbox_test.h"

namespace sandboxtest {
namespace {

using Stub = manager::KelvManager::Stub;
using WM = manager::WebManager;

// MFA and e-mail codes last five minutes and die at the fifth wrong try (which, for MFA, locks
// the account's MFA step: see SandboxSecretsTest); a new one must then be asked for. A code
// serves only the admin who asked for it.
TEST_F(SandboxTest, VerificationCodesExpireAndTakeFiveWrongTries) {
  const std::string prompt =
      "Your account is protected by MFA.\n Please enter your verification code (or 'quit' to "
      "cancel): ";
  // Each call reads the state anew, so the same helper counts the sessions of ops before and after
  // a login. The sessions are held in a local first, so that begin() and end() belong to one
  // container.
  const auto opsSessions = [&] {
    const auto sessions = State().sessions;
    return std::count_if(sessions.begin(), sessions.end(),
                         [](const auto& s) { return s.second == "ops"; });
  };
  // Four wrong codes leave the right one good.
  const auto fourth =
      Run({"login", "-u", "ops", "-p", "Ops.2026"}, "1\n2\n3\n4\n" + std::string(kCode) + "\n");
  // The client asks again after each refusal, within the same login, so the five input lines are
  // four wrong tries and one right one.
  EXPECT_EQ(fourth.status, 0) << fourth.err;
  EXPECT_EQ(opsSessions(), 1);
  // The fifth kills it.
  const auto fifth = Run({"login", "-u", "ops", "-p", "Ops.2026"},
                         "1\n2\n3\n4\n5\n" + std::string(kCode) + "\nquit\n");
  // The sixth line is the right code and comes too late. The closing "quit" is needed because the
  // client goes on asking after a refusal and would not end by itself.
  EXPECT_FAILS_WITH(fifth, "login canceled by user");
  // Only the tail of the refusal is compared, since the time before it depends on the clock.
  EXPECT_NE(fifth.out.find(" after 5 wrong codes in a row; log in again then"), std::string::npos)
      << fifth.out;
  // Still the one session of the first login: the right code after the fifth wrong one opened
  // none.
  EXPECT_EQ(opsSessions(), 1);
  // The first lock lasts 30 s. Without this step the next call would be answered with the lock and
  // would say nothing about the code itself.
  clockOffset += 30;
  manager::Common::Mfa::Login dead;
  dead.set_username("ops");
  dead.set_mfa_code(kCode);
  manager::Common::User::Token unused;
  // With the lock over, the code given before it does not come back: none is waiting, and only a
  // new login makes one.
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
  // The login starts the five minutes, 300 s, of a new code. At 299 s it still holds.
  ASSERT_TRUE(Call(&Stub::AdminUserLogin, login, pending).ok());
  clockOffset += 299;
  EXPECT_TRUE(Call(&Stub::MfaLogin, mfa, token).ok());
  // The code above is used up, so the late case needs a login of its own. At 300 s the code is
  // already refused: the limit itself no longer counts as in time.
  ASSERT_TRUE(Call(&Stub::AdminUserLogin, login, pending).ok());
  clockOffset += 300;
  const auto late = Call(&Stub::MfaLogin, mfa, token);
  // Both the status and the text are checked, because a code that has expired and one that is not
  // there share FAILED_PRECONDITION and 412 and differ only in their wording.
  EXPECT_EQ(late.error_code(), grpc::StatusCode::FAILED_PRECONDITION);
  EXPECT_EQ(late.error_message(),
            Body(412, "the MFA code for ops has expired; log in again for a new one"));

  // An e-mail code: five wrong tries, and the admin's password stays.
  LoginAs("admin", "Admin.2026");
  // The same pattern as for MFA: five wrong codes, then the right one, then "quit" to leave the
  // prompt. Admin.2099 is the password that must not be set.
  const auto guessed =
      Run({"admin", "retrieve-pwd", "-p", "Admin.2099", "-e", "admin@sandbox.test"},
          "1\n2\n3\n4\n5\n" + std::string(kCode) + "\nquit\n");
  EXPECT_FAILS_WITH(guessed, "password retrieval canceled by user");
  EXPECT_NE(guessed.out.find("the e-mail code for admin@sandbox.test was wrong 5 times and no "
                             "longer holds; ask for a new one"),
            std::string::npos)
      << guessed.out;
  EXPECT_EQ(State().admins[0].password, "Admin.2026");
  // The same address with a newly requested code works after one wrong try, so the five wrong
  // tries ended that one code and did not block the address. The new password is needed for the
  // Token call below.
  EXPECT_EQ(Run({"admin", "retrieve-pwd", "-p", "Admin.2027", "-e", "admin@sandbox.test"},
                "1\n" + std::string(kCode) + "\n")
                .status,
            0);
  EXPECT_EQ(State().admins[0].password, "Admin.2027");

  // Expired; and good for its asker only.
  const std::string admin = Token("admin", "Admin.2027");
  // A second admin with a valid token of its own, so that the refusal below can only come from who
  // asked for the code and not from a missing login.
  const std::string keeper = Token("nodekeeper", "Node.2026");
  manager::Common::Email::SendRequest send;
  send.set_email("x@example.org");
  manager::Common::Email::VerifyRequest verify;
  verify.set_email("x@example.org");
  verify.set_email_code(kCode);
  manager::Empty none;
  ASSERT_TRUE(Call(&Stub::EmailSendCode, send, none, admin).ok());
  // The code exists, but for the other admin. The keeper gets the same words as if nobody had
  // asked for one.
  EXPECT_EQ(Call(&Stub::EmailVerifyCode, verify, none, keeper).error_message(),
            Body(412, "no e-mail code for x@example.org is waiting to be used; ask for a new one"));
  clockOffset += 300;
  // "Expired" and not "no code is waiting" shows that the keeper's try above left the admin's code
  // in its place.
  EXPECT_EQ(Call(&Stub::EmailVerifyCode, verify, none, admin).error_message(),
            Body(412, "the e-mail code for x@example.org has expired; ask for a new one"));
  // An expired code does not stand in the way of a new one for the same address.
  ASSERT_TRUE(Call(&Stub::EmailSendCode, send, none, admin).ok());
  EXPECT_TRUE(Call(&Stub::EmailVerifyCode, verify, none, admin).ok());
}

// Control characters in a caller's text are shown escaped on the console, long values cut; in an
// exported CSV file no caller's text starts a formula.
TEST_F(SandboxTest, CallerTextDrivesNeitherTheConsoleNorASpreadsheet) {
  // A line break followed by text shaped like a console record, then the escape sequence that
  // clears a terminal, the right-to-left override U+202E, DEL, the control character U+009B and a
  // tab. Printed raw, these could fake a line or change how the console is shown.
  const std::string forged =
      "evil\n12:00:00  AdminUserLogin  by admin  -> OK\x1b[2J\xe2\x80\xae\x7f\xc2\x9b\t.";
  const std::string shown =
      "evil\\x0a12:00:00  AdminUserLogin  by admin  -> OK\\x1b[2J\\u202e\\x7f\\u009b\\x09.";
  EXPECT_EQ(Run({"login", "-u", forged, "-p", "x"}).status, 1);
  EXPECT_EQ(Run({"login", "-u", std::string(200, 'l'), "-p", "x"}).status, 1);
  const auto log = Log();
  // No line may hold a raw line break, tab, escape, DEL or direction override, whichever call
  // wrote it.
  for (const auto& line : log) {
    EXPECT_EQ(line.find_first_of("\n\t\x1b\x7f"), std::string::npos) << line;
    EXPECT_EQ(line.find("\xe2\x80\xae"), std::string::npos) << line;
  }
  // The checks below index the first two lines, so the test stops here if they are not there.
  ASSERT_GE(log.size(), 2u);
  // The first 8 characters are the time, as in 12:00:00, which the test cannot know. The name
  // stands in the line twice, as the caller and as the object of the login, and must be escaped in
  // both places.
  EXPECT_EQ(log[0].substr(8), "  AdminUserLogin  by " + shown + "  on " + shown +
                                  "  -> Unauthenticated: username or password is incorrect");
  // The name has 200 bytes: 128 are shown and 200 - 128 = 72 are counted in the note.
  const std::string cut = std::string(128, 'l') + "…(+72 bytes)";
  EXPECT_EQ(log[1].substr(8), "  AdminUserLogin  by " + cut + "  on " + cut +
                                  "  -> Unauthenticated: username or password is incorrect");

  // Each name begins with a character that a spreadsheet may take for the start of a formula, tab
  // and carriage return among them. A refused login is enough to bring a name into the audit log,
  // so none of them needs an account.
  const std::vector<std::string> formulas = {
      "=HYPERLINK(\"http://x\",\"y\")", "+1+1", "-1+1", "@SUM(1)", "\tx=1", "\rx=1"};
  for (const auto& name : formulas) EXPECT_EQ(Run({"login", "-u", name, "-p", "x"}).status, 1);
  LoginAs("admin", "Admin.2026");
  // A page of 1000 takes in all the records of this test, since an export holds one page only. The
  // window ends 5 s ahead so that the newest records fall inside it.
  ASSERT_EQ(Run({"audit", "export-log", "--page-size", "1000", "-t", "selfDefine", "-s",
                 std::to_string(started - 1), "-e", std::to_string(UnixNow() + 5)})
                .status,
            0);
  const std::string csv = testkit::ReadWholeFile(home + "/audit_log.txt");
  for (const auto& name : formulas) {
    // The expected field is put in double quotes with an apostrophe in front of the text, and
    // quotes inside it are doubled: +1+1 becomes "'+1+1" and "y" becomes ""y"".
    std::string quoted = "\"'";
    for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += "\"";
    // The name is looked for in two columns, the user name and the object. The empty column
    // between the name and the operation is the user type, which a refused login does not have.
    EXPECT_NE(csv.find("," + quoted + ",,AdminUserLogin," + quoted + ",admin-cli,"),
              std::string::npos)
        << name;
  }
}

// The admin of service nodes (permission 1) may make every service-node call and manage its own
// account; every other call is refused.
TEST_F(SandboxTest, TheAdminOfServiceNodesManagesServiceNodesAndItsOwnAccountOnly) {
  // The rows below that change the e-mail and retrieve the password need an address for this
  // admin, so the seed is changed before the sandbox starts with it.
  auto seeded = sandbox::Seed(started);
  seeded.admins[2].email = "nodes@sandbox.test";
  // The running sandbox must be gone before the next one starts, as both serve the same port.
  server_.reset();
  StartSandbox(std::move(seeded));
  const std::string denied =
      "permission denied: admin nodekeeper may manage service nodes and its own account only";
  // One answer to a prompt for a code. Commands that ask twice, such as modify-email, get it
  // twice.
  const std::string code = std::string(kCode) + "\n";

  // One command of the client and what must come of it. The input is what it reads at its prompts,
  // empty where it asks nothing.
  struct Row {
    std::vector<std::string> args;
    std::string input;
    std::string method;  // the call that decides the command
    // Compared with the result in the audit record, and it also chooses which set of checks the
    // command goes through.
    bool allowed;
  };
  // The rows share one sandbox and one login, so their order matters: modify-email sets the
  // address that retrieve-pwd then uses, and logout must be last. Some commands make another call
  // first and stop when it is refused: network create is decided by GetEncryptionList,
  // delete-access-control by GetRegularUserList, create-template by AuditCheckTemplateName.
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
  // Hardly filled in, yet the answer must be the refusal of permission: the caller's right is
  // checked before what the request holds.
  WM::Network::CreateRequest network;
  network.set_network_name("extra");
  WM::Network::Id id;
  WM::Audit::TemplateData data;
  data.set_audit_name("extra");
  data.set_audit_id("10001");
  // The commands stop before they reach these calls, so only a direct call can show that each is
  // refused in its own right. The keys are the method names, which are also counted as covered.
  const std::map<std::string, std::function<grpc::Status()>> direct = {
      {"ExportRegularUserCreateFile",
       [&] { return Call(&Stub::ExportRegularUserCreateFile, none, batch, token); }},
      {"DeleteRegularUserAccessControl",
       [&] { return Call(&Stub::DeleteRegularUserAccessControl, alice, none, token); }},
      {"CreateNetwork", [&] { return Call(&Stub::CreateNetwork, network, id, token); }},
      {"AuditCreateTemplate", [&] { return Call(&Stub::AuditCreateTemplate, data, none, token); }},
      {"AuditUpdateTemplate", [&] { return Call(&Stub::AuditUpdateTemplate, data, none, token); }},
  };
  // The methods seen so far, compared with the whole service at the end. The two logins need no
  // token and no row makes them, so they are entered by hand.
  std::set<std::string> covered = {"AdminUserLogin", "MfaLogin"};  // anybody's
  for (const auto& [method, call] : direct) {
    const grpc::Status status = call();
    EXPECT_EQ(status.error_code(), grpc::StatusCode::PERMISSION_DENIED) << method;
    EXPECT_EQ(status.error_message(), Body(403, denied)) << method;
    covered.insert(method);
  }

  // This uses the seeded password, which a row below changes. The rows after that one show that
  // the login outlives the change.
  LoginAs("nodekeeper", "Node.2026");
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    // Audit ids grow, so records with a larger id than this one belong to the command run next.
    const std::uint64_t before = State().audit.back().id;
    const RunResult run = Run(row.args, row.input);
    std::vector<sandbox::AuditRecord> calls;
    for (const auto& r : State().audit) {
      if (r.id > before) calls.push_back(r);
    }
    // The record must match in both method and result. A call that was made but ended the other
    // way is not found, and the ASSERT below stops the test before the iterator is used.
    const auto decisive = std::find_if(calls.begin(), calls.end(), [&](const auto& r) {
      return r.operation == row.method && r.ok == row.allowed;
    });
    ASSERT_NE(decisive, calls.end()) << run.out << run.err;
    if (row.allowed) {
      EXPECT_EQ(run.status, 0) << run.err;
      // The calls a command makes on the way must succeed as well, and they count as covered.
      // EmailSendCode and EmailVerifyCode get into the set only through here.
      for (const auto& r : calls) {
        EXPECT_TRUE(r.ok) << r.detail;
        covered.insert(r.operation);
      }
    } else {
      EXPECT_EQ(run.status, 1) << run.out;
      // The reason must reach both the audit record and the user. It may be printed on either
      // output, so the two are searched together.
      EXPECT_TRUE(decisive->detail.ends_with(" refused: " + denied)) << decisive->detail;
      EXPECT_NE((run.out + run.err).find(denied), std::string::npos) << run.out << run.err;
      // Only the deciding call is counted for a refused command; what it called before proves
      // nothing about the refusal.
      covered.insert(row.method);
    }
  }
  // The refused rows left the first admin and the three seeded users as they were. The allowed
  // ones took the third admin from Node.2026 over Node.2027 to Node.2028 and gave it the new
  // address.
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
  // The methods come from the service definition itself, so a call added to it fails here until a
  // row or a direct call covers it.
  for (int i = 0; i < service->method_count(); ++i) {
    const std::string& method = service->method(i)->name();
    if (method == "RefreshUserToken" || method == "GetManagerVersion") continue;  // not served
    EXPECT_TRUE(covered.contains(method)) << method;
  }
}

}  // namespace
}  // namespace sandboxtest
