/*
 * Runs the command line tool with one set of arguments at a time and compares its exit status,
 * standard output and standard error with fixed texts. A fake manager records the calls it gets,
 * so a test can also show that nothing was sent. Answers are set up on the fake before Run, and a
 * token is saved first where a command needs a login. The last test stops the fake and puts real
 * gRPC servers on its port.
 */
#include <functional>
#include <thread>

#include "proto/manager/manager.grpc.pb.h"
#include "tests/e2e/cli_test.h"

namespace testkit {
namespace {

using ShellTest = CliTest;

// No login is saved here, so help has to work without one. An unknown word below `admin` gets the
// help of `admin` with status 0, whereas an unknown word at the top level is an error.
TEST_F(ShellTest, HelpGoesToStandardOutputWithStatusZero) {
  struct Case {
    std::vector<std::string> args;
    std::string firstLine;
  };
  const Case cases[] = {
      {{}, "A CLI application for managing users, authentication, and related operations."},
      {{"admin"}, "Commands for managing admin users including creating, listing, deleting"},
      {{"admin", "nothing-here"},
       "Commands for managing admin users including creating, listing, deleting"},
      {{"login", "--help"}, "Login to the system using username and password credentials."},
      {{"help", "reset-pwd"},
       "reset password for user/admin. Will force reset password to new password"},
      {{"logout", "-h"}, "Log out of the system"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Without a newline in the output, find gives npos and substr takes the whole text, so the
    // comparison still holds.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.firstLine);
  }
  EXPECT_TRUE(fake.Requests().empty());
}

TEST_F(ShellTest, RootHelpListsTheCommandsInNameOrder) {
  auto r = Run({"--help"});
  // Searched for as one block, so a command that is added, renamed or moved breaks the match.
  const std::string list =
      "Available Commands:\n"
      "  admin         Manage admins\n"
      "  audit         Manage log audit\n"
      "  completion    Generate the autocompletion script for the specified shell\n"
      "  help          Help about any command\n"
      "  login         Login to the system\n"
      "  logout        Log out of the system\n"
      "  modify-pwd    Modify password for user\n"
      "  network       Manage networks\n"
      "  network-group Manage network groups\n"
      "  reset-pwd     reset password for user\n"
      "  service-node  Manage service nodes\n"
      "  user          Manage users\n"
      "  user-group    Manage user groups\n"
      "  version       Get version\n";
  EXPECT_NE(r.out.find(list), std::string::npos) << r.out;
}

TEST_F(ShellTest, FailuresAreOneDatedLineWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The missing flags of `modify-pwd` are named in alphabetical order in one message. An unknown
  // flag is refused before the command as well as after it. The last case has its required flags,
  // so the missing login is what stops it; a saved token would let it go on to the manager.
  const Case cases[] = {
      {{"frobnicate"}, R"(unknown command "frobnicate" for "REDIDORE")"},
      {{"admn"}, "unknown command \"admn\" for \"REDIDORE\"\n\nDid you mean this?\n\tadmin"},
      {{"log"},
       "unknown command \"log\" for \"REDIDORE\"\n\nDid you mean this?\n\tlogin\n\tlogout"},
      {{"login", "-u", "john"}, R"(required flag(s) "password" not set)"},
      {{"modify-pwd"}, R"(required flag(s) "new-pwd", "old-pwd", "username" not set)"},
      {{"version", "--verbose"}, "unknown flag: --verbose"},
      {{"login", "-o=x"}, "unknown shorthand flag: 'o' in -o=x"},
      {{"--verbose", "version"}, "unknown flag: --verbose"},
      {{"reset-pwd", "-u", "a", "-p", "b"}, "please login to your admin account first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = Run(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_FAILS_WITH(r, c.error);
  }
  EXPECT_TRUE(fake.Requests().empty());
}

TEST_F(ShellTest, AnEmptyInlineValueIsGivenAndTakesNothingMore) {
  SaveLogin("tok");
  // The `=` ends the value even when nothing follows it. Were the next argument taken as the
  // filter, `--page` would be lost and page 2 would not reach the request.
  EXPECT_EQ(Run({"admin", "list", "--filter=", "--page", "2"}).status, 0);
  auto lists = fake.Requests("GetAdminUserList");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_TRUE(RequestIs(lists[0], "page: 2 page_size: 50"));

  // An empty name counts as given, so the required-flag check passes and the call is made.
  EXPECT_SUCCEEDS_WITH(Run({"login", "--username=", "-p", "x"}), "Successfully logged in as \n");
  auto logins = fake.Requests("AdminUserLogin");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_TRUE(RequestIs(logins[0], R"(password: "x")"));
}

TEST_F(ShellTest, VersionNeedsNeitherManagerNorLogin) {
  fake.Stop();
  EXPECT_SUCCEEDS_WITH(Run({"version", "extra", "words"}),
                       "Current manager CLI version: 25.0.6.322\n");
  auto help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
}

TEST_F(ShellTest, ManagerDownIsOneLine) {
  fake.Stop();
  // Without a token `reset-pwd` would end with the request to log in, and the connection would not
  // be tried.
  SaveLogin();
  auto r = Run({"reset-pwd", "-u", "a", "-p", "b"});
  EXPECT_EQ(r.out, "");
  const std::string text = ErrorText(r);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(text.starts_with("resetPassword failed: ")) << text;
  EXPECT_NE(text.find("7926"), std::string::npos) << text;
}

TEST_F(ShellTest, InvalidUtf8IsRefusedBeforeSending) {
  SaveLogin();
  // The byte 0xff cannot occur in UTF-8. The empty request list below shows that the refusal
  // happens on the tool's side.
  auto r = Run({"reset-pwd", "-u", "bad\xff", "-p", "b"});
  EXPECT_FAILS_WITH(
      r, "resetPassword failed: grpc: error while marshaling: string field contains invalid UTF-8");
  EXPECT_TRUE(fake.Requests().empty());
}

// A reply that came but does not decode fails the call with code Internal and the decoder's
// reason, worded by the command like any failed call.
TEST_F(ShellTest, AReplyThatDoesNotDecodeFailsAsUnmarshalling) {
  const std::string kUnmarshal = "grpc: failed to unmarshal the received message: ";
  struct Case {
    std::vector<std::string> args;
    std::string method;
    std::string bytes;
    std::string error;
  };
  // Two of the replies are broken as wire data, the other is well formed but holds bad text; the
  // end of the message tells them apart. `audit export-log` prints the whole status with its code,
  // the others the description alone.
  const Case cases[] = {
      {{"reset-pwd", "-u", "a", "-p", "b"},
       "AdminUserResetPassword",
       "\xff\xff\xff",
       "resetPassword failed: " + kUnmarshal + "invalid wire-format data"},
      // data { username: "\xff" }: a text field that is not UTF-8.
      {{"admin", "list"},
       "GetAdminUserList",
       "\x2a\x03\x0a\x01\xff",
       "failed to get admin list: " + kUnmarshal + "string field contains invalid UTF-8"},
      {{"audit", "export-log", "-i", "7"},
       "AuditGetTemplateList",
       "\x0a",
       "failed to get audit log template of id 7: rpc error: code = Internal desc = " + kUnmarshal +
           "invalid wire-format data"},
  };
  SaveLogin();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    fake.ReplyBytes(c.method, c.bytes);
    auto r = Run(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_FAILS_WITH(r, c.error);
  }
}

// Only a reply that came and did not decode is called an unmarshalling failure. A call that ended
// OK without a reply keeps the runtime's own text, and every status the manager sends keeps its
// own, the runtime's words among them; the full text names the code the status came with.
TEST_F(ShellTest, OnlyAReplyThatDoesNotDecodeFailsAsUnmarshalling) {
  const std::string kNoReply = "No message returned for unary request";
  struct Case {
    std::string name;
    std::function<void(FakeManager&, const std::string&)> answer;
    std::string shortText, fullText;
  };
  const Case cases[] = {
      {"no reply", [](FakeManager& f, const std::string& m) { f.ReplyNothing(m); }, kNoReply,
       "rpc error: code = Unimplemented desc = " + kNoReply},
      {"the runtime's words sent by the manager",
       [&](FakeManager& f, const std::string& m) {
         f.Fail(m, grpc::StatusCode::UNIMPLEMENTED, kNoReply);
       },
       kNoReply, "rpc error: code = Unimplemented desc = " + kNoReply},
      {"the runtime's words sent by the manager after a reply",
       [&](FakeManager& f, const std::string& m) {
         // Reply bytes go out with the failing status here. The expected texts equal those of the
         // case without them, so the status decides.
         f.Fail(m, grpc::StatusCode::UNIMPLEMENTED, kNoReply, "\x08\x01");
       },
       kNoReply, "rpc error: code = Unimplemented desc = " + kNoReply},
      {"a call the manager says it does not implement",
       [](FakeManager& f, const std::string& m) {
         f.Fail(m, grpc::StatusCode::UNIMPLEMENTED, "not implemented");
       },
       "not implemented", "rpc error: code = Unimplemented desc = not implemented"},
      {"a reply that does not decode",
       [](FakeManager& f, const std::string& m) { f.ReplyBytes(m, "\xff"); },
       "grpc: failed to unmarshal the received message: invalid wire-format data",
       "rpc error: code = Internal desc = grpc: failed to unmarshal the received message: "
       "invalid wire-format data"},
  };
  SaveLogin();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same answer is played to two commands, because one prints the short text and the other
    // the full status.
    c.answer(fake, "GetAdminUserList");
    EXPECT_FAILS_WITH(Run({"admin", "list"}), "failed to get admin list: " + c.shortText);
    c.answer(fake, "AuditGetTemplateList");
    EXPECT_FAILS_WITH(Run({"audit", "export-log", "-i", "7"}),
                      "failed to get audit log template of id 7: " + c.fullText);
  }
}

// A real server that does not serve a call answers Unimplemented with an empty text, whether its
// manager service has the method but no implementation of it, or it serves no service at all and
// the runtime answers every call itself.
TEST_F(ShellTest, AManagerThatDoesNotServeACallIsUnimplementedWithItsOwnText) {
  manager::KelvManager::Service unimplemented;  // each method answers Unimplemented
  SaveLogin();
  fake.Stop();  // the fake keeps the port's lock
  for (const bool managerService : {true, false}) {
    SCOPED_TRACE(managerService ? "methods not implemented" : "no service");
    grpc::ServerBuilder builder;
    // With port reuse off, binding fails if something else still holds the port, instead of two
    // servers sharing the calls.
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    builder.AddListeningPort("localhost:7926", grpc::InsecureServerCredentials());
    if (managerService) builder.RegisterService(&unimplemented);
    // Without a service, the runtime's answers to unknown methods go through this queue.
    const auto queue = builder.AddCompletionQueue();
    const auto server = builder.BuildAndStart();
    // This check has to stand before the thread starts: a failed ASSERT that leaves the test while
    // the thread is still joinable would end the whole process.
    ASSERT_NE(server, nullptr);
    std::thread poller([&] {
      void* tag;
      bool ok;
      // Next blocks until an event arrives and returns false once the queue is shut down and
      // drained, which ends the thread.
      while (queue->Next(&tag, &ok)) {
      }
    });
    EXPECT_FAILS_WITH(Run({"admin", "list"}), "failed to get admin list: ");
    EXPECT_FAILS_WITH(Run({"audit", "export-log", "-i", "7"}),
                      "failed to get audit log template of id 7: rpc error: code = Unimplemented "
                      "desc = ");
    // The order matters: the server goes down before its queue, and the join waits until the queue
    // is drained, which must happen before both are destroyed at the end of the round.
    server->Shutdown();
    queue->Shutdown();
    poller.join();
  }
}

}  // namespace
}  // namespace testkit
