/*
 * Runs the client's login, logout and password commands against a fake manager and checks three
 * things: what the command prints, what the manager received, and what is left in the token file.
 * A test first saves a login if it needs one and scripts the manager's replies, then runs the
 * command, because the replies must be waiting when the call arrives. The recorded requests and
 * the token file are read after the process has ended. The fixture names are aliases of one class,
 * so they only group the tests. Cases that need a folder owned by another user run only as root.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/cli_test.h"

namespace testkit {
namespace {

using manager::WebManager;
using LoginResponse = manager::WebManager::AdminUser::LoginResponse;

// With `mfa` true the client asks for a code before it saves anything, so the access token given
// here is not the one that ends up in the file.
LoginResponse Login(bool mfa, const std::string& access, const std::string& refresh) {
  LoginResponse reply;
  reply.set_mfa(mfa);
  reply.set_access_token(access);
  reply.set_refresh_token(refresh);
  return reply;
}

using LoginTest = CliTest;

// The request must have no authorization at all, which is different from an empty one:
// `authorization` is an optional and has to be unset.
TEST_F(LoginTest, WithoutMfaSavesBothTokensAndSendsNoMetadata) {
  fake.Reply("AdminUserLogin", Login(false, "acc<&>", "ref"));
  auto r = Run({"login", "-u", "john", "--password=secret"});
  EXPECT_SUCCEEDS_WITH(r, "Successfully logged in as john\n");
  EXPECT_EQ(ReadFile(TokenPath()),
            R"({"access_token":"acc\u003c\u0026\u003e","refresh_token":"ref"})");
  // Compared for equality, so an extra permission bit fails as well as a missing one: 0600 for the
  // file, 0755 for its folder.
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

// The prompt ends without a line break, so whatever the client prints next follows on the same
// line.
constexpr const char* kMfaPrompt =
    "Your account is protected by MFA.\n Please enter your verification code (or 'quit' to "
    "cancel): ";

// The saved pair comes from two replies: the access token from MfaLogin and the refresh token from
// the first login reply. The other two values, "unused" and "mfa-refresh", must not reach the
// file, nor may the old login survive.
TEST_F(LoginTest, MfaRepromptsOnAWrongCodeThenSavesTheMfaAccessToken) {
  SaveLogin("old", "old-refresh");
  fake.Reply("AdminUserLogin", Login(true, "unused", "first-refresh"));
  // Queued before the successful reply below, so the first code is turned down and the second
  // accepted.
  fake.Fail("MfaLogin", grpc::StatusCode::UNAUTHENTICATED, R"({"errorCode":7,"errorMsg":"bad"})");
  manager::Common::User::Token token;
  token.set_access_token("mfa-access");
  token.set_refresh_token("mfa-refresh");
  fake.Reply("MfaLogin", token);

  // Blanks around a code and the carriage return of a CRLF line are stripped: "  111 " is sent as
  // 111 and "222\r" as 222.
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
  // A login is already saved here, so this shows that the old token is not sent along with the
  // codes.
  for (const auto& request : codes) EXPECT_FALSE(request.authorization.has_value());
  EXPECT_TRUE(RequestIs(codes[0], R"(username: "ann" mfa_code: "111")"));
  EXPECT_TRUE(RequestIs(codes[1], R"(username: "ann" mfa_code: "222")"));
}

TEST_F(LoginTest, MfaPromptEndsOnQuitOrEndOfInputAndSavesNothing) {
  // The word quit counts in capitals and with blanks around it. Input that ends before a line
  // break is treated as end of input, so the unfinished "12" is not sent as a code.
  const std::pair<std::string, std::string> cases[] = {
      {" QUIT\r\n", "login canceled by user"},
      {"", "error reading input: EOF"},
      {"12", "error reading input: EOF"},
  };
  SaveLogin("old", "keep");
  const std::string before = ReadFile(TokenPath());
  for (const auto& [input, error] : cases) {
    SCOPED_TRACE(input);
    fake.Reply("AdminUserLogin", Login(true, "", "r"));
    auto r = Run({"login", "-u", "ann", "-p", "pw"}, input);
    EXPECT_EQ(r.out, kMfaPrompt);
    EXPECT_FAILS_WITH(r, error);
    EXPECT_EQ(ReadFile(TokenPath()), before);
  }
  EXPECT_TRUE(fake.Requests("MfaLogin").empty());
}

// The JSON body sits behind an "rpc error" prefix inside the status message; the client still has
// to find it and show just its errorMsg.
TEST_F(LoginTest, RefusedLoginShowsTheShortDescription) {
  fake.Fail("AdminUserLogin", grpc::StatusCode::UNKNOWN,
            R"(rpc error: code = Unknown desc = {"errorCode":1,"errorMsg":"user not exist"})");
  auto r = Run({"login", "-u", "ann", "-p", "pw"});
  EXPECT_EQ(r.out, "");
  EXPECT_FAILS_WITH(r, "login failed: user not exist");
}

// A plain file takes the name of the config folder, so the folder cannot be created. The login
// itself has worked by then, hence the success line on stdout along with a failing exit.
TEST_F(LoginTest, SaveFailureComesAfterTheSuccessLine) {
  WriteFile(home + "/.config", "a file where the folder should be");
  fake.Reply("AdminUserLogin", Login(false, "a", "r"));
  auto r = Run({"login", "-u", "ann", "-p", "pw"});
  EXPECT_EQ(r.out, "Successfully logged in as ann\n");
  EXPECT_FAILS_WITH(r, "failed to save tokens: failed to create config directory: mkdir " + home +
                           "/.config: not a directory");
}

// A token folder that someone else controls could lose the login or hold one of theirs: it is
// refused, for reading and for writing, with one line naming it. The caller's own folder is used
// whatever its group bits, and so is root's.
TEST_F(LoginTest, ATokenFolderThatOthersControlIsRefused) {
  namespace fs = std::filesystem;
  const std::string folder = home + "/.config/VURUZIVU";
  const std::string elsewhere = home + "/elsewhere";
  constexpr int kNobody = 65534;
  struct Case {
    const char* what;
    mode_t mode;
    int owner;            // of the folder; -1: the caller's own
    bool link;            // the folder's name a link (owned by `owner`) to the caller's folder
    const char* refusal;  // nullptr: the folder is used
  };
  const Case cases[] = {
      {"the caller's own, group-writable", 0775, -1, false, nullptr},
      {"writable by everyone", 0777, -1, false, "writable by everyone"},
      {"writable by everyone, sticky", 01777, -1, false, "writable by everyone"},
      {"another user's", 0755, kNobody, false, "owned by another user (uid 65534)"},
      {"a link of another user's", 0755, kNobody, true, "owned by another user (uid 65534)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing a link leaves its target alone, so the folder a link case moved to `elsewhere`
    // needs a removal of its own.
    fs::remove_all(folder);
    fs::remove_all(elsewhere);
    SaveLogin("old", "old-refresh");
    if (c.link) {
      // The token file moves with the folder and stays reachable under its usual path through the
      // link.
      fs::rename(folder, elsewhere);
      fs::create_symlink(elsewhere, folder);
    }
    // chmod follows links, so the mode is set on the real folder. It also ignores the umask, which
    // could otherwise mask out the write bits these cases depend on.
    ASSERT_EQ(chmod((c.link ? elsewhere : folder).c_str(), c.mode), 0);
    if (c.owner >= 0) {
      if (geteuid() != 0) continue;  // only root can give a folder away
      // lchown changes the link itself and not its target. In the link case the real folder
      // therefore remains the caller's, and the link's owner alone must cause the refusal.
      ASSERT_EQ(lchown(folder.c_str(), c.owner, c.owner), 0);
    }
    fake.Reply("AdminUserLogin", Login(false, "new", "new-refresh"));
    // The fake's record grows from case to case, so each case counts from here.
    const size_t calls = fake.Requests().size();
    // The listing runs before the login, which may replace the token: in an accepted folder it
    // must still send "old".
    const RunResult list = Run({"admin", "list"});
    const RunResult login = Run({"login", "-u", "ann", "-p", "pw"});
    const std::vector<Request> requests = fake.Requests();
    if (c.refusal != nullptr) {
      const std::string why = "unsafe folder " + folder + ": " + c.refusal;
      EXPECT_FAILS_WITH(list, "failed to read tokens file: " + why);
      EXPECT_EQ(login.out, "Successfully logged in as ann\n");
      EXPECT_FAILS_WITH(login, "failed to save tokens: failed to write tokens file: " + why);
      EXPECT_EQ(ReadFile(TokenPath()), R"({"access_token":"old","refresh_token":"old-refresh"})");
      // The listing stops at the unreadable token before it calls the manager, so the count rises
      // by one and not by two.
      EXPECT_EQ(requests.size(), calls + 1) << "only the login's own call";
    } else {
      EXPECT_EQ(list.status, 0) << list.err;
      EXPECT_SUCCEEDS_WITH(login, "Successfully logged in as ann\n");
      EXPECT_EQ(ReadFile(TokenPath()), R"({"access_token":"new","refresh_token":"new-refresh"})");
      ASSERT_EQ(requests.size(), calls + 2);
      EXPECT_EQ(requests[calls].authorization, "old");
    }
  }

  // Root's folder is used by every user: here nobody's login in a folder that root owns.
  if (geteuid() != 0) return;
  fs::remove_all(elsewhere);
  fs::remove_all(folder);
  SaveLogin("nobody's", "r");
  // The token folder is missing from this list on purpose: it stays root's, while nobody owns the
  // path to it and the file inside.
  for (const std::string& path : {home, home + "/.config", TokenPath()}) {
    ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  RunOptions options;
  options.userId = options.groupId = kNobody;
  const RunResult r = Run({"admin", "list"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(fake.Requests().empty());
  EXPECT_EQ(fake.Requests().back().authorization, "nobody's");
}

using KeepaliveTest = CliTest;

// The client pings an idle connection 10 s after it was last used and drops it when the answer
// is not read within 1 s. At a prompt no call is waiting on the connection: the answer must still
// be read in time, so that the code goes to the manager on the connection of the login. The test
// waits past the moment the connection would be dropped otherwise (the ping goes out at the
// runtime's next look at the connection after those 10 s, at most 5 s later, then 1 s): a wait
// set by the client's own fixed keepalive times, not by the machine's speed.
TEST_F(KeepaliveTest, APromptPastTheKeepalivePingKeepsTheConnection) {
  fake.Reply("AdminUserLogin", Login(true, "unused", "first-refresh"));
  manager::Common::User::Token token;
  token.set_access_token("mfa-access");
  fake.Reply("MfaLogin", token);
  RunOptions options;
  options.input = "123456\n";  // written once whileRunning returns
  options.whileRunning = [&](int) {
    // Waits up to 10 s (1000 rounds of 10 ms) for the login call, so that the long sleep starts
    // with the connection in use and not at process start.
    for (int i = 0; i < 1000 && fake.Requests("AdminUserLogin").empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The latest drop would come at 10 + 5 + 1 = 16 s, which leaves one second to spare.
    std::this_thread::sleep_for(std::chrono::seconds(17));
  };
  auto r = Run({"login", "-u", "ann", "-p", "pw"}, options);
  EXPECT_SUCCEEDS_WITH(r, std::string(kMfaPrompt) + "Successfully logged in as ann\n");
  const std::vector<Request> requests = fake.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // A new connection would come from another client port, so an equal peer means the same
  // connection was kept.
  EXPECT_EQ(requests[1].peer, requests[0].peer) << "the code went on a new connection";
}

using LogoutTest = CliTest;

TEST_F(LogoutTest, DeletesTheTokenFileOnceTheManagerAccepts) {
  SaveLogin("tok-1");
  EXPECT_SUCCEEDS_WITH(Run({"logout"}), "Successfully logged out\n");
  EXPECT_FALSE(std::filesystem::exists(TokenPath()));
  auto requests = fake.Requests("AdminUserLogout");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].authorization, "tok-1");
}

// A refused logout must leave the login in place; deleting the file before the reply would lose
// it.
TEST_F(LogoutTest, KeepsTheFileWhenTheManagerRefuses) {
  SaveLogin();
  fake.Fail("AdminUserLogout", grpc::StatusCode::UNAUTHENTICATED,
            R"({"errorCode":401,"errorMsg":"token expired"})");
  EXPECT_FAILS_WITH(Run({"logout"}), "logout failed: token expired");
  EXPECT_TRUE(std::filesystem::exists(TokenPath()));
}

TEST_F(LogoutTest, WithoutLoginMakesNoCall) {
  EXPECT_FAILS_WITH(Run({"logout"}), "please login to your admin account first");
  EXPECT_TRUE(fake.Requests().empty());
}

// The token is read before the call, so the logout still goes through. The failed removal is only
// a notice printed ahead of the success line.
TEST_F(LogoutTest, FailedDeletionIsReportedAndStillSucceeds) {
  SaveLogin();
  // Another process removes the file while the manager handles the logout.
  fake.OnRequest("AdminUserLogout", [this] { std::filesystem::remove(TokenPath()); });
  EXPECT_SUCCEEDS_WITH(Run({"logout"}),
                       "token clear failed remove " + TokenPath() +
                           ": no such file or directory\nSuccessfully logged out\n");
}

using PasswordTest = CliTest;

TEST_F(PasswordTest, ResetAndModifySendTheFlagsWithTheSavedToken) {
  // The raw string puts a backslash escape into the saved token, and the requests below must carry
  // it decoded, as tok&en.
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

// Covers both forms of status message: plain text is shown as it is, and a JSON body is cut down
// to its errorMsg.
TEST_F(PasswordTest, FailuresShowTheShortDescription) {
  SaveLogin();
  fake.Fail("AdminUserResetPassword", grpc::StatusCode::PERMISSION_DENIED, "no right");
  fake.Fail("ModifyUserPassword", grpc::StatusCode::INVALID_ARGUMENT,
            R"({"errorCode":2,"errorMsg":"old password wrong"})");
  EXPECT_FAILS_WITH(Run({"reset-pwd", "-u", "a", "-p", "b"}), "resetPassword failed: no right");
  EXPECT_FAILS_WITH(Run({"modify-pwd", "-u", "a", "-o", "b", "-n", "c"}),
                    "ModifyPassword failed: old password wrong");
}

// A file without an access token still counts as a login, unlike a missing file: the call is made
// and its authorization is present but empty.
TEST_F(PasswordTest, AnEmptyTokenFileSendsAnEmptyAuthorization) {
  SaveLogin("", "");
  WriteFile(TokenPath(), "{}");
  EXPECT_EQ(Run({"reset-pwd", "-u", "a", "-p", "b"}).status, 0);
  auto requests = fake.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].authorization, "");
}

}  // namespace
}  // namespace testkit
