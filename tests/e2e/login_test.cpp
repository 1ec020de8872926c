/*
 * Runs the login, logout and password commands end to end against a scripted fake manager and
 * checks what the user sees, which requests arrived and what is left in the token file. Scripted
 * answers and a saved login have to be in place before Run; the requests are read afterwards and
 * pile up across the runs of one test. The token file links the commands: login writes it, the
 * others send its access token as authorization, and a logout the manager accepts removes it.
 */
#include <filesystem>

#include "tests/e2e/cli_test.h"

namespace testkit {
namespace {

using manager::WebManager;
using LoginResponse = manager::WebManager::AdminUser::LoginResponse;

LoginResponse Login(bool mfa, const std::string& access, const std::string& refresh) {
  LoginResponse reply;
  reply.set_mfa(mfa);
  reply.set_access_token(access);
  reply.set_refresh_token(refresh);
  return reply;
}

using LoginTest = CliTest;

TEST_F(LoginTest, WithoutMfaSavesBothTokensAndSendsNoMetadata) {
  fake.Reply("AdminUserLogin", Login(false, "acc<&>", "ref"));
  auto r = Run({"login", "-u", "john", "--password=secret"});
  EXPECT_SUCCEEDS_WITH(r, "Successfully logged in as john\n");
  // The file is compared as raw text, because <, > and & have to be stored as JSON escapes and a
  // decoded comparison would not show that.
  EXPECT_EQ(ReadFile(TokenPath()),
            R"({"access_token":"acc\u003c\u0026\u003e","refresh_token":"ref"})");
  // Mode 0600 for the file and 0755 for its folder: others may list the folder, but only the owner
  // can read the tokens.
  EXPECT_EQ(std::filesystem::status(TokenPath()).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::filesystem::status(home + "/.config/VURUZIVU").permissions(),
            std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                std::filesystem::perms::others_exec);
  auto requests = fake.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].authorization.has_value());
  EXPECT_TRUE(RequestIs(requests[0], R"(username: "john" password: "secret")"));
}

// Ends without a line break, so whatever is printed next continues on the same line.
constexpr const char* kMfaPrompt =
    "Your account is protected by MFA.\n Please enter your verification code (or 'quit' to "
    "cancel): ";

// The saved file mixes two replies: the access token comes from MfaLogin, the refresh token from
// the first AdminUserLogin. Neither "unused" nor "mfa-refresh" may end up in it, and the earlier
// login is overwritten.
TEST_F(LoginTest, MfaRepromptsOnAWrongCodeThenSavesTheMfaAccessToken) {
  SaveLogin("old", "old-refresh");
  fake.Reply("AdminUserLogin", Login(true, "unused", "first-refresh"));
  // Answers for one method are used up in the order they were queued: code 111 meets this failure,
  // code 222 the token below.
  fake.Fail("MfaLogin", grpc::StatusCode::UNAUTHENTICATED, R"({"errorCode":7,"errorMsg":"bad"})");
  manager::Common::User::Token token;
  token.set_access_token("mfa-access");
  token.set_refresh_token("mfa-refresh");
  fake.Reply("MfaLogin", token);

  // Blanks and either kind of line ending around a code are dropped, so "  111 " is sent as 111
  // and "222\r" as 222.
  auto r = Run({"login", "-u", "ann", "-p", "pw"}, "  111 \n222\r\n");
  EXPECT_SUCCEEDS_WITH(r, std::string(kMfaPrompt) +
                              "MFA verification failed: rpc error: code = Unauthenticated desc = "
                              "{\"errorCode\":7,\"errorMsg\":\"bad\"}\n"
                              "Please try again or type 'quit' to cancel\n" +
                              kMfaPrompt + "Successfully logged in as ann\n");
  EXPECT_EQ(ReadFile(TokenPath()),
            R"({"access_token":"mfa-access","refresh_token":"first-refresh"})");
  auto codes = fake.Requests("MfaLogin");
  ASSERT_EQ(codes.size(), 2u);
  // The token "old" is on disk during this run, yet login must not send it.
  for (const auto& request : codes) EXPECT_FALSE(request.authorization.has_value());
  EXPECT_TRUE(RequestIs(codes[0], R"(username: "ann" mfa_code: "111")"));
  EXPECT_TRUE(RequestIs(codes[1], R"(username: "ann" mfa_code: "222")"));
}

TEST_F(LoginTest, MfaPromptEndsOnQuitOrEndOfInputAndSavesNothing) {
  // The word quit is matched after trimming and in any letter case. The "12" has no line break, so
  // it counts as end of input and is never sent as a code.
  const std::pair<std::string, std::string> cases[] = {
      {" QUIT\r\n", "login canceled by user"},
      {"", "error reading input: EOF"},
      {"12", "error reading input: EOF"},
  };
  SaveLogin("old", "keep");
  const std::string before = ReadFile(TokenPath());
  for (const auto& [input, error] : cases) {
    SCOPED_TRACE(input);
    // Queued anew for each case, as each run uses up one answer.
    fake.Reply("AdminUserLogin", Login(true, "", "r"));
    auto r = Run({"login", "-u", "ann", "-p", "pw"}, input);
    EXPECT_EQ(r.out, kMfaPrompt);
    EXPECT_FAILS_WITH(r, error);
    EXPECT_EQ(ReadFile(TokenPath()), before);
  }
  EXPECT_TRUE(fake.Requests("MfaLogin").empty());
}

TEST_F(LoginTest, RefusedLoginShowsTheShortDescription) {
  // The message wraps a whole RPC error text around the JSON; only the errorMsg inside reaches the
  // user.
  fake.Fail("AdminUserLogin", grpc::StatusCode::UNKNOWN,
            R"(rpc error: code = Unknown desc = {"errorCode":1,"errorMsg":"user not exist"})");
  auto r = Run({"login", "-u", "ann", "-p", "pw"});
  EXPECT_EQ(r.out, "");
  EXPECT_FAILS_WITH(r, "login failed: user not exist");
}

TEST_F(LoginTest, SaveFailureComesAfterTheSuccessLine) {
  // A plain file at .config makes creating the folder below it fail. By then the manager has
  // accepted the login, so the success line is already out when the command ends in an error.
  WriteFile(home + "/.config", "a file where the folder should be");
  fake.Reply("AdminUserLogin", Login(false, "a", "r"));
  auto r = Run({"login", "-u", "ann", "-p", "pw"});
  EXPECT_EQ(r.out, "Successfully logged in as ann\n");
  EXPECT_FAILS_WITH(r, "failed to save tokens: failed to create config directory: mkdir " + home +
                           "/.config: not a directory");
}

using LogoutTest = CliTest;

TEST_F(LogoutTest, DeletesTheTokenFileOnceTheManagerAccepts) {
  // No answer is scripted for the logout: the fake accepts a call it has no script for.
  SaveLogin("tok-1");
  EXPECT_SUCCEEDS_WITH(Run({"logout"}), "Successfully logged out\n");
  EXPECT_FALSE(std::filesystem::exists(TokenPath()));
  auto requests = fake.Requests("AdminUserLogout");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].authorization, "tok-1");
}

TEST_F(LogoutTest, KeepsTheFileWhenTheManagerRefuses) {
  SaveLogin();
  fake.Fail("AdminUserLogout", grpc::StatusCode::UNAUTHENTICATED,
            R"({"errorCode":401,"errorMsg":"token expired"})");
  EXPECT_FAILS_WITH(Run({"logout"}), "logout failed: token expired");
  // Deletion waits for the manager's consent, so a refused logout leaves the saved login as it
  // was.
  EXPECT_TRUE(std::filesystem::exists(TokenPath()));
}

TEST_F(LogoutTest, WithoutLoginMakesNoCall) {
  EXPECT_FAILS_WITH(Run({"logout"}), "please login to your admin account first");
  EXPECT_TRUE(fake.Requests().empty());
}

TEST_F(LogoutTest, FailedDeletionIsReportedAndStillSucceeds) {
  // The file must exist when the command starts, or it would stop at the login check. The hook
  // removes it between that check and the deletion.
  SaveLogin();
  // Another process removes the file while the manager handles the logout.
  fake.OnRequest("AdminUserLogout", [this] { std::filesystem::remove(TokenPath()); });
  EXPECT_SUCCEEDS_WITH(Run({"logout"}),
                       "token clear failed remove " + TokenPath() +
                           ": no such file or directory\nSuccessfully logged out\n");
}

using PasswordTest = CliTest;

TEST_F(PasswordTest, ResetAndModifySendTheFlagsWithTheSavedToken) {
  // The raw string puts the escape itself into the file, so the expected tok&en shows that reading
  // the token decodes it.
  SaveLogin(R"(tok\u0026en)");
  EXPECT_SUCCEEDS_WITH(Run({"reset-pwd", "-u", "bob", "--password", "n3w"}),
                       "Successfully reset password for user bob\n");
  EXPECT_SUCCEEDS_WITH(Run({"modify-pwd", "-u", "bob", "-o", "old", "--new-pwd=new"}),
                       "Successfully Modify password for user bob\n");
  auto reset = fake.Requests("AdminUserResetPassword");
  ASSERT_EQ(reset.size(), 1u);
  EXPECT_EQ(reset[0].authorization, "tok&en");
  EXPECT_TRUE(RequestIs(reset[0], R"(username: "bob" password: "n3w")"));
  auto modify = fake.Requests("ModifyUserPassword");
  ASSERT_EQ(modify.size(), 1u);
  EXPECT_EQ(modify[0].authorization, "tok&en");
  EXPECT_TRUE(RequestIs(modify[0], R"(username: "bob" old_password: "old" new_password: "new")"));
}

TEST_F(PasswordTest, FailuresShowTheShortDescription) {
  SaveLogin();
  // A message that is not JSON is shown whole; from a JSON one only errorMsg is taken.
  fake.Fail("AdminUserResetPassword", grpc::StatusCode::PERMISSION_DENIED, "no right");
  fake.Fail("ModifyUserPassword", grpc::StatusCode::INVALID_ARGUMENT,
            R"({"errorCode":2,"errorMsg":"old password wrong"})");
  EXPECT_FAILS_WITH(Run({"reset-pwd", "-u", "a", "-p", "b"}), "resetPassword failed: no right");
  EXPECT_FAILS_WITH(Run({"modify-pwd", "-u", "a", "-o", "b", "-n", "c"}),
                    "ModifyPassword failed: old password wrong");
}

TEST_F(PasswordTest, AnEmptyTokenFileSendsAnEmptyAuthorization) {
  SaveLogin("", "");
  // A file without an access token still counts as a login: the authorization goes out empty, but
  // it is present. A missing file, by contrast, stops logout before any call.
  WriteFile(TokenPath(), "{}");
  EXPECT_EQ(Run({"reset-pwd", "-u", "a", "-p", "b"}).status, 0);
  auto requests = fake.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].authorization, "");
}

}  // namespace
}  // namespace testkit
