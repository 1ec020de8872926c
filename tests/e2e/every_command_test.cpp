// What every command that calls the manager shares: without a saved login it fails before
// sending anything (but for the two that anybody may run), and a failed call ends it with its
// own line and the reply's short text (export-log's template lookup: the whole text). A new
// command is one row of the table.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/cli_test.h"

namespace testkit {
namespace {

// The status message that every failed call carries. It wraps a JSON body, and the short text the
// rows expect is only that body's errorMsg, "denied". The one row that expects the whole text
// repeats this string after a prefix naming PermissionDenied, the code passed to Fail; the
// "Unknown" in here is merely part of the message.
constexpr const char* kDenied =
    R"(rpc error: code = Unknown desc = {"errorCode":3,"errorMsg":"denied"})";

// One row of the table, filled by position: arguments, method, error and, where needed, the flag.
// Changing the order of the fields breaks the rows. A command that makes several calls may have
// several rows with the same arguments, each failing at a different call.
struct Command {
  // Handed to Run as they stand, without the program's name. They also serve as the key by which
  // the login test recognises rows that repeat a command line.
  std::vector<std::string> args;
  // The call whose failure (PERMISSION_DENIED with kDenied) ends the command; the calls before
  // it answer OK with an empty message.
  std::string method;
  // The error text expected when the method fails: the command's own wording, then the short text
  // of the reply. The login test doesn't use it, since there every command gives the same message.
  std::string error;
  // Commands that anybody may run: logging in, and creating the first admin of a new manager.
  bool anonymous = false;
};

// The table both tests walk, built on the first call and shared from then on. Rows run in this
// order against one fake manager and one home. A row that fails at a later call, such as
// create-template at AuditCreateTemplate, works only because the failure set for the row before it
// (AuditCheckTemplateName) was used up by that row's run; the name check then answers OK and the
// command goes on to the next call.
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {{"login", "-u", "ab", "-p", "pw"}, "AdminUserLogin", "login failed: denied", true},
      {{"logout"}, "AdminUserLogout", "logout failed: denied"},
      {{"reset-pwd", "-u", "ab", "-p", "pw"},
       "AdminUserResetPassword",
       "resetPassword failed: denied"},
      {{"modify-pwd", "-u", "ab", "-o", "pw", "-n", "pw2"},
       "ModifyUserPassword",
       "ModifyPassword failed: denied"},

      {{"admin", "create", "-u", "ab", "-p", "pw", "--first", "true"},
       "CreateAdminUser",
       "admin creation failed: denied",
       true},
      // Only the word "true" makes the first admin.
      {{"admin", "create", "-u", "ab", "-p", "pw", "--first", "True"},
       "CreateAdminUser",
       "admin creation failed: denied"},
      {{"admin", "create", "-u", "ab", "-p", "pw"},
       "CreateAdminUser",
       "admin creation failed: denied"},
      {{"admin", "create", "-u", "ab", "-p", "pw", "-e", "a@x"},
       "EmailSendCode",
       "failed to send email code: denied"},
      {{"admin", "delete", "-u", "ab"}, "DeleteAdminUser", "failed to delete admin: denied"},
      {{"admin", "list"}, "GetAdminUserList", "failed to get admin list: denied"},
      {{"admin", "info"}, "GetAdminUserInfo", "failed to get admin info: denied"},
      {{"admin", "retrieve-pwd", "-p", "pw", "-e", "a@x"},
       "EmailSendCode",
       "failed to send email code: denied"},
      {{"admin", "modify-email", "-u", "ab", "-o", "a@x", "-n", "b@x"},
       "EmailSendCode",
       "failed to send email code: denied"},

      {{"user", "create", "-u", "ab", "-p", "pw"},
       "CreateRegularUser",
       "user creation failed: denied"},
      {{"user", "create-batch", "-u", "ab", "-c", "2"},
       "BatchCreateRegularUser",
       "batch creation failed: denied"},
      {{"user", "delete", "-u", "ab"}, "DeleteRegularUser", "failed to delete user: denied"},
      {{"user", "list"}, "GetRegularUserList", "failed to get user list: denied"},
      {{"user", "info", "-u", "ab"}, "RegularUserStaticInfo", "failed to get user info: denied"},
      {{"user", "create-access-control", "-u", "ab"},
       "CreateRegularUserAccessControl",
       "user access control creation failed: denied"},
      {{"user", "delete-access-control", "-u", "ab"},
       "GetRegularUserList",
       "failed to query user info: denied"},

      {{"user-group", "create", "-g", "g"},
       "CreateUserGroup",
       "user group creation failed: denied"},
      {{"user-group", "delete", "-n", "g"}, "DeleteUserGroup", "user group delete failed: denied"},
      {{"user-group", "list"}, "GetUserGroupList", "failed to get user group list: denied"},
      // The three updates (user-group, network, network-group) begin their own text with a
      // capital letter.
      {{"user-group", "update", "-g", "g"},
       "UpdateUserGroup",
       "Failed to update user group: denied"},

      {{"network", "create", "-n", "net", "-s", "10.0.0.0/8"},
       "GetEncryptionList",
       "error getting encryption methods: denied"},
      {{"network", "delete", "--id", "7"}, "DeleteNetwork", "network delete failed: denied"},
      {{"network", "update", "--id", "7", "-r", "10.0.0.0/8"},
       "UpdateNetwork",
       "Failed to update Network: denied"},
      {{"network", "list"}, "GetNetworkList", "failed to get network list: denied"},
      {{"network-group", "create", "-g", "grp"},
       "CreateNetworkGroup",
       "network group creation failed: denied"},
      {{"network-group", "delete", "-i", "3"},
       "DeleteNetworkGroup",
       "network group delete failed: denied"},
      {{"network-group", "update", "-i", "3"},
       "UpdateNetworkGroup",
       "Failed to update Network group: denied"},
      {{"network-group", "list"},
       "GetNetworkGroupList",
       "failed to get network group list: denied"},

      {{"service-node", "list"}, "GetServiceNodeList", "failed to get service node list: denied"},
      {{"service-node", "update", "-c", "C", "-n", "n", "-a", "a", "--port-start", "1",
        "--port-end", "2", "-j", "7"},
       "UpdateServiceNode",
       "service node update failed: denied"},
      {{"service-node", "info", "-c", "C"},
       "GetServiceNodeInfoByID",
       "failed to get service node info: denied"},
      {{"service-node", "toggle", "-c", "C", "-t", "on"},
       "BringServiceNodeOnline",
       "ServiceNode Toggle on failed: denied"},
      {{"service-node", "toggle", "-c", "C", "-t", "off"},
       "SetServiceNodeOffline",
       "ServiceNode Toggle off failed: denied"},
      {{"service-node", "error-info", "-c", "C"},
       "GetServiceNodeErrInfo",
       "failed to get service node Error Info: denied"},
      {{"service-node", "clear-error", "-c", "C"},
       "ClearServiceNodeErrors",
       "failed to clear service node Error: denied"},
      {{"service-node", "version", "-c", "C"},
       "GetServiceNodeVersionInfo",
       "failed to get service node version: denied"},

      {{"audit", "event-num"}, "AuditGetEventNum", "failed to get audit event num: denied"},
      {{"audit", "event-trend"}, "AuditGetEventTrend", "failed to get audit event trend: denied"},
      {{"audit", "event-distribution"},
       "AuditGetEventDistribution",
       "failed to get audit event distribution: denied"},
      {{"audit", "risk-level-distribution"},
       "AuditGetRiskLevelDistribution",
       "failed to get audit risk level distribution: denied"},
      {{"audit", "user-distribution"},
       "AuditGetUserDistribution",
       "failed to get audit user distribution: denied"},
      {{"audit", "top-user"}, "AuditGetTopUser", "failed to get audit top users: denied"},
      {{"audit", "time-trend"},
       "AuditGetReportTimeTrend",
       "failed to get audit time trend: denied"},
      {{"audit", "log"}, "AuditGetLogList", "failed to get audit log details: denied"},
      {{"audit", "export-log"}, "AuditExport", "failed to get audit log details: denied"},
      {{"audit", "templates"}, "AuditGetTemplateList", "failed to get audit templates: denied"},
      // The template list of log is shown short, that of export-log in full.
      {{"audit", "log", "-i", "7"},
       "AuditGetTemplateList",
       "failed to get audit log template of id 7: denied"},
      {{"audit", "export-log", "-i", "7"},
       "AuditGetTemplateList",
       std::string("failed to get audit log template of id 7: rpc error: code = PermissionDenied "
                   "desc = ") +
           kDenied},
      {{"audit", "create-template", "-n", "t"},
       "AuditCheckTemplateName",
       "cannot create template because name is duplicate: denied"},
      {{"audit", "create-template", "-n", "t"},
       "AuditCreateTemplate",
       "template creation failed: denied"},
      {{"audit", "update-template", "--id", "1", "-n", "t"},
       "AuditCheckTemplateName",
       "cannot update template because name is duplicate: denied"},
      {{"audit", "update-template", "--id", "1", "-n", "t"},
       "AuditUpdateTemplate",
       "template update failed: denied"},
      {{"audit", "delete-template", "-i", "10001"},
       "AuditDeleteTemplate",
       "failed to delete template: denied"},
  };
  return commands;
}

// Answers any prompt a command might reach.
constexpr const char* kInput = "123\n";

// Run options shared by both tests. Working in the test's home means that a file written under a
// relative name would land there, which is where the failed-call test looks for audit_log.txt.
RunOptions InHome(const std::string& home) {
  RunOptions options;
  options.input = kInput;
  options.cwd = home;
  return options;
}

using EveryCommandTest = CliTest;

// Runs without SaveLogin, so each command that needs a login must stop by itself. The method and
// error of a row play no part here.
TEST_F(EveryCommandTest, WithoutASavedLoginFailsAndSendsNothing) {
  std::set<std::vector<std::string>> seen;
  for (const auto& c : Commands()) {
    // The flag is tested first, so anonymous rows never enter the set. insert().second is false
    // for arguments seen before: create-template has two rows but runs once, as without a login
    // both would end the same way.
    if (c.anonymous || !seen.insert(c.args).second) continue;
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = Run(c.args, InHome(home));
    // Prompts go to standard output, so an empty one also shows that the command asked nothing
    // before it refused.
    EXPECT_EQ(r.out, "");
    EXPECT_FAILS_WITH(r, "please login to your admin account first");
  }
  // The fake's record covers the whole loop, so one check at the end catches a call sent by any of
  // the commands; the trace no longer tells which one.
  EXPECT_EQ(fake.Methods(), std::vector<std::string>{});
}

// Arms one failure per row, runs the command and checks its output and the last call it made.
TEST_F(EveryCommandTest, AFailedCallEndsTheCommandWithItsShortText) {
  // Saved once for all rows. The logout row comes early and its call fails, so the login has to
  // survive a failed logout or the rows after it would send nothing.
  SaveLogin();
  for (const auto& c : Commands()) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " failing at " + c.method);
    // The record of requests grows from row to row, so the count before the run is needed to tell
    // this command's calls from earlier ones.
    const size_t before = fake.Requests().size();
    fake.Fail(c.method, grpc::StatusCode::PERMISSION_DENIED, kDenied);
    auto r = Run(c.args, InHome(home));
    // Holds also for commands whose earlier calls succeeded: nothing is printed before the failing
    // call.
    EXPECT_EQ(r.out, "");
    EXPECT_FAILS_WITH(r, c.error);
    // Nothing is sent after the failed call.
    const auto methods = fake.Methods();
    // Without this, a command that sent nothing could pass on the previous row's last call:
    // retrieve-pwd and modify-email follow each other and both end at EmailSendCode. It also keeps
    // back() off an empty list.
    ASSERT_GT(methods.size(), before);
    EXPECT_EQ(methods.back(), c.method);
  }
  // A failed name check stops before the change; a failed export writes no file.
  EXPECT_EQ(fake.Requests("AuditCreateTemplate").size(), 1u);
  // Two rows run update-template: the first stops at the name check, the second gets through to
  // the update, which makes one request.
  EXPECT_EQ(fake.Requests("AuditUpdateTemplate").size(), 1u);
  // Covers both export-log rows, the one that fails at the export and the one that fails at the
  // template lookup.
  EXPECT_FALSE(std::filesystem::exists(home + "/audit_log.txt"));
}

}  // namespace
}  // namespace testkit
