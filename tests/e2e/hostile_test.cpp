// The client against a hostile manager, broken local files and outputs that fail.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/cli_test.h"

namespace testkit {
namespace {

using namespace std::string_literals;
using AdminUser = manager::WebManager::AdminUser;
using Algorithms = manager::WebManager::Encryption::AlgorithmResponse;

using HostileTest = CliTest;

constexpr const char* kHeader =
    "USERNAME  STATUS  TYPE  DEVICES\n"
    "--------  ------  ----  -------\n";
constexpr const char* kTotals = "\nTotal Admins: 1 | Active Admins: 0 | Online Admins: 0\n\n";
constexpr const char* kPageLine = "\nPage 1 of 1 (Page Size: 50)\n";

AdminUser::ListFilterResponse OneAdmin(const std::string& username) {
  AdminUser::ListFilterResponse reply;
  reply.set_page(1);
  reply.set_page_size(50);
  reply.mutable_base_info()->set_total_user(1);
  auto* admin = reply.add_data();
  admin->set_username(username);
  admin->set_user_status("on");
  return reply;
}

std::vector<std::string> StrayFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name != "tokens.json") names.push_back(name);
  }
  return names;
}

// ------------------------------------------------------------------------------ tables

TEST_F(HostileTest, ALineOfTwoHundredThousandCellsPrintsInFlatStack) {
  SaveLogin();
  fake.Reply("GetAdminUserList", OneAdmin(std::string(200000, '\t')));
  auto r = Run({"admin", "list"});
  ASSERT_EQ(r.status, 0) << "signal " << r.signal;
  EXPECT_EQ(r.err, "");
  // The name and the tab after it make 200,001 empty cells. Under the header's columns they take
  // the header's widths; past them each is a column of its own, 2 wide.
  std::string row = std::string(10 + 8 + 6, ' ');
  for (int i = 3; i < 200001; ++i) row += "  ";
  row += "on  0  0\n";
  const std::string expected = kTotals + std::string(kHeader) + row + kPageLine;
  EXPECT_EQ(r.out.size(), expected.size());
  EXPECT_TRUE(r.out == expected);  // not printed: 400 KB
}

// ------------------------------------------------------------------------------ failed output

TEST_F(HostileTest, OutputThatCannotBeWrittenFailsTheCommand) {
  struct Case {
    std::string name;
    Sink sink;
    bool ignoreSigpipe;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a full disk", Sink::File, false, "write /dev/stdout: no space left on device"},
      {"stdout closed", Sink::Closed, false, "write /dev/stdout: bad file descriptor"},
      {"a broken pipe, SIGPIPE ignored", Sink::BrokenPipe, true, "write /dev/stdout: broken pipe"},
  };
  SaveLogin();
  fake.AlwaysReply("GetAdminUserList", OneAdmin("root"));
  for (const auto& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"version"}, std::vector<std::string>{"admin", "list"}}) {
      SCOPED_TRACE(c.name + ": " + args[0]);
      RunOptions options;
      options.stdoutTo = c.sink;
      options.stdoutFile = "/dev/full";
      options.ignoreSigpipe = c.ignoreSigpipe;
      auto r = Run(args, options);
      EXPECT_EQ(r.out, "");
      EXPECT_FAILS_WITH(r, c.error);
    }
  }
}

TEST_F(HostileTest, ABrokenPipeWithSigpipeAtItsDefaultEndsQuietly) {
  RunOptions options;
  options.stdoutTo = Sink::BrokenPipe;
  auto r = Run({"version"}, options);
  EXPECT_EQ(r.signal, SIGPIPE);
  EXPECT_EQ(r.err, "");
}

// ------------------------------------------------------------------------------ terminals

// Texts from the manager that a terminal would act on: a title change and a screen clear,
// a C1 control sequence introducer, a NUL and a DEL; letters beyond ASCII stay as they are.
const std::string kHostileName = "bob\0hid\x1b]0;owned\a\x1b[2J\xc2\x9b\x7f\xc3\xa9"s;
const std::string kShownName = "bob\\x00hid\\x1b]0;owned\\x07\\x1b[2J\\u009b\\x7f\xc3\xa9";

TEST_F(HostileTest, ControlCharactersReachATerminalEscapedAndAPipeUnchanged) {
  SaveLogin();
  fake.AlwaysReply("GetAdminUserList", OneAdmin(kHostileName));
  const auto table = [](const std::string& name, size_t width) {
    const std::string pad(std::max<size_t>(width, 8) + 2, ' ');
    return kTotals + ("USERNAME" + pad.substr(8) + "STATUS  TYPE  DEVICES\n") +
           ("--------" + pad.substr(8) + "------  ----  -------\n") +
           (name + pad.substr(width) + "on      0     0\n") + kPageLine;
  };
  // To a pipe the name is 24 code points wide; on a terminal its column is as wide as the name
  // is shown, escaped (44 code points), so that the later columns stay aligned.
  EXPECT_SUCCEEDS_WITH(Run({"admin", "list"}), table(kHostileName, 24));
  RunOptions onTerminal;
  onTerminal.stdoutTo = Sink::Terminal;
  auto r = Run({"admin", "list"}, onTerminal);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, table(kShownName, 44));
}

TEST_F(HostileTest, TheErrorLineIsEscapedOnlyOnATerminal) {
  struct Case {
    std::string message;  // the failed call's status message
    std::string raw;      // the error text as sent
    std::string shown;    // the error text on a terminal
  };
  const std::vector<Case> cases = {
      // The error body's \u001b decodes to a real ESC.
      {R"({"errorCode":1,"errorMsg":"no\u001b]0;x\u0007\u001b[2J"})", "no\x1b]0;x\a\x1b[2J",
       R"(no\x1b]0;x\x07\x1b[2J)"},
      {"plain \xff\xfe\x1b[31mred\r", "plain \xff\xfe\x1b[31mred\r",
       R"(plain \xff\xfe\x1b[31mred\x0d)"},
  };
  SaveLogin();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    fake.Fail("GetAdminUserList", grpc::StatusCode::INTERNAL, c.message);
    EXPECT_FAILS_WITH(Run({"admin", "list"}), "failed to get admin list: " + c.raw);
    fake.Fail("GetAdminUserList", grpc::StatusCode::INTERNAL, c.message);
    RunOptions onTerminal;
    onTerminal.stderrTerminal = true;
    EXPECT_FAILS_WITH(Run({"admin", "list"}, onTerminal), "failed to get admin list: " + c.shown);
  }
}

// A right-to-left override makes "gnp.exe" read as "exe.png": on a terminal every bidirectional
// control is shown escaped, so no name poses as another.
TEST_F(HostileTest, BidirectionalControlsReachATerminalEscaped) {
  SaveLogin();
  const std::string name = "\u2067x\u2069\u202egnp.exe\u200f\u061c";
  fake.AlwaysReply("GetAdminUserList", OneAdmin(name));
  // The name is 13 code points wide, its column 15; on the terminal it is shown escaped, 38
  // code points wide, and its column grows to 40 so that the later columns stay aligned.
  const auto table = [](const std::string& shown, size_t width) {
    const std::string pad(width + 2 - 8, ' ');
    return kTotals + ("USERNAME" + pad + "STATUS  TYPE  DEVICES\n") +
           ("--------" + pad + "------  ----  -------\n") + shown + "  on      0     0\n" +
           kPageLine;
  };
  EXPECT_SUCCEEDS_WITH(Run({"admin", "list"}), table(name, 13));
  RunOptions onTerminal;
  onTerminal.stdoutTo = Sink::Terminal;
  auto r = Run({"admin", "list"}, onTerminal);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, table("\\u2067x\\u2069\\u202egnp.exe\\u200f\\u061c", 38));
}

// A line break or a tab inside an entry of the numbered list would forge entries of its own: on
// a terminal they are shown escaped; to a pipe the bytes go out as they came.
TEST_F(HostileTest, AnEntryOfTheNumberedListCannotForgeOthersOnATerminal) {
  SaveLogin();
  Algorithms offer;
  for (const char* name : {"aes\n2. none", "x\t3. y"}) offer.add_algorithm(name);
  const auto prompt = [](const std::string& first, const std::string& second) {
    return "Please choose from encryption methods listed below: 1. " + first + " \t2. " + second +
           " \tEnter index of encryption methods to choose from (or 'quit' to cancel): "
           "Successfully created new network named 'n'\n";
  };
  fake.Reply("GetEncryptionList", offer);
  EXPECT_SUCCEEDS_WITH(Run({"network", "create", "-n", "n", "-s", "a"}, "2\n"),
                       prompt("aes\n2. none", "x\t3. y"));
  fake.Reply("GetEncryptionList", offer);
  RunOptions onTerminal;
  onTerminal.input = "2\n";
  onTerminal.stdoutTo = Sink::Terminal;
  auto r = Run({"network", "create", "-n", "n", "-s", "a"}, onTerminal);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, prompt("aes\\x0a2. none", "x\\x093. y"));
  auto created = fake.Requests("CreateNetwork");
  ASSERT_EQ(created.size(), 2u);
  EXPECT_TRUE(RequestIs(created[1],
                        R"(network_name: "n" routed_networks: "a" encryption_algo: "x\t3. y")"));
}

// ------------------------------------------------------------------------------ token file

TEST_F(HostileTest, ABrokenTokenFileIsDescribedWithoutItsContent) {
  struct Case {
    std::string contents;
    std::string error;
  };
  const std::string big = "{\"access_token\":\"" + std::string(900000, 'S');
  const std::vector<Case> cases = {
      {R"({"access_token":"SECRET)",
       "failed to unmarshal tokens: syntax error while parsing value - invalid string: missing "
       "closing quote (at byte 23 of 23)"},
      {big,
       "failed to unmarshal tokens: syntax error while parsing value - invalid string: missing "
       "closing quote (at byte 900017 of 900017)"},
      {R"({"access_token":"SECRET" x})",
       "failed to unmarshal tokens: syntax error while parsing object - invalid literal (at byte "
       "25 of 27)"},
      {R"({"access_token":"SECRET"})"
       "\n"
       R"({"refresh_token":"MORE"})",
       "failed to unmarshal tokens: syntax error while parsing value - unexpected '{'; expected "
       "end of input (at byte 26 of 50)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contents.substr(0, 40));
    SaveLogin();
    WriteFile(TokenPath(), c.contents);
    EXPECT_FAILS_WITH(Run({"admin", "list"}), c.error);
  }
}

TEST_F(HostileTest, OnlyARegularTokenFileOfSaneSizeIsRead) {
  SaveLogin();
  const std::string path = TokenPath();
  const std::string prefix = "failed to read tokens file: read " + path + ": ";

  std::filesystem::remove(path);
  std::filesystem::create_symlink("/dev/zero", path);
  EXPECT_FAILS_WITH(Run({"admin", "list"}), prefix + "not a regular file");

  std::filesystem::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  RunOptions quick;
  quick.timeoutMs = 10000;
  EXPECT_FAILS_WITH(Run({"admin", "list"}, quick), prefix + "not a regular file");

  std::filesystem::remove(path);
  WriteFile(path, "{\"access_token\":\"" + std::string(2 << 20, 'a') + "\"}");
  EXPECT_FAILS_WITH(Run({"admin", "list"}), prefix + "larger than 1 MiB");
  EXPECT_TRUE(fake.Requests().empty());
}

// ------------------------------------------------------------------------------ prompts

TEST_F(HostileTest, AnEndlessPromptLineIsRefused) {
  AdminUser::LoginResponse mfa;
  mfa.set_mfa(true);
  fake.Reply("AdminUserLogin", mfa);
  auto r = Run({"login", "-u", "root", "-p", "pw"}, std::string(1 << 20, '\0'));
  EXPECT_FAILS_WITH(r, "error reading input: line longer than 65536 bytes");
  EXPECT_TRUE(fake.Requests("MfaLogin").empty());
}

// ------------------------------------------------------------------------------ replies

// The peak memory is measured by GNU time: a child forked straight from this test would count
// the test's own pages, which hold the huge reply, in its peak.
TEST_F(HostileTest, AHugeReplyIsRefusedBeforeItFillsMemory) {
  constexpr const char* kTime = "/usr/bin/time";
  if (access(kTime, X_OK) != 0) GTEST_SKIP() << kTime << " is needed to measure peak memory";
  if (Emulated()) GTEST_SKIP() << "under an emulator the peak memory is mostly the emulator's";
  SaveLogin();
  RunOptions options;
  options.env["HOME"] = home;
  const auto run = [&] {
    return testkit::Run(kTime, {"-f", "%M", ClientProgram(), "admin", "list"}, options);
  };
  const auto peakMiB = [](const RunResult& r) {
    return std::stol(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1)) >> 10;
  };
  // The largest reply the runtime accepts still comes through whole: the name sets the first
  // column's width on the header, rule and row lines.
  const size_t n = (4 << 20) - 64;
  fake.Reply("GetAdminUserList", OneAdmin(std::string(n, 'a')));
  auto r = run();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.size(), strlen(kTotals) + 3 * n + 66 + strlen(kPageLine));
  EXPECT_TRUE(r.out.ends_with(std::string("a  on      0     0\n") + kPageLine));

  fake.Reply("GetAdminUserList", OneAdmin(std::string(256 << 20, 'a')));
  r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // About 41 MiB (74 under AddressSanitizer); the whole reply would take over 256.
  EXPECT_LT(peakMiB(r), 128) << r.err;
}

// A manager's error text of 64 KiB comes through whole, ASCII or not: percent-encoded on the
// wire, a text beyond ASCII takes three times its size there.
TEST_F(HostileTest, ALongErrorTextArrivesWhole) {
  SaveLogin();
  std::string cjk;
  while (cjk.size() + 3 <= (64 << 10)) cjk += "\xe7\xbd\x91";  // U+7F51
  for (const std::string& text : {std::string(64 << 10, 'e'), cjk}) {
    SCOPED_TRACE(text.substr(0, 3));
    fake.Fail("GetAdminUserList", grpc::StatusCode::INVALID_ARGUMENT,
              R"({"errorCode":1,"errorMsg":")" + text + R"("})");
    EXPECT_FAILS_WITH(Run({"admin", "list"}), "failed to get admin list: " + text);
  }
}

// The metadata limit the client announces as it opens a connection (HTTP/2's
// SETTINGS_MAX_HEADER_LIST_SIZE), which a server may respect by cutting a longer error short: a
// listener on the manager's port reads the client's preface and first SETTINGS frame.
TEST_F(HostileTest, TheClientAnnouncesItTakesLongErrorTexts) {
  fake.Stop();  // its port lock stays held
  std::vector<int> listeners;
  for (const char* address : {"127.0.0.1", "::1"}) {
    sockaddr_storage addr{};
    socklen_t size = 0;
    const int family = strchr(address, ':') != nullptr ? AF_INET6 : AF_INET;
    if (family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&addr);
      in->sin_family = AF_INET;
      in->sin_port = htons(7926);
      inet_pton(AF_INET, address, &in->sin_addr);
      size = sizeof *in;
    } else {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
      in6->sin6_family = AF_INET6;
      in6->sin6_port = htons(7926);
      inet_pton(AF_INET6, address, &in6->sin6_addr);
      size = sizeof *in6;
    }
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), size) == 0 && listen(fd, 4) == 0) {
      listeners.push_back(fd);
    } else {
      close(fd);  // no such address here
    }
  }
  ASSERT_FALSE(listeners.empty());

  // Reads exactly `n` bytes, or fewer if the connection ends or 10 s pass.
  const auto readSome = [](int fd, size_t n) {
    std::string bytes;
    while (bytes.size() < n) {
      pollfd ready{fd, POLLIN, 0};
      char buf[4096];
      if (poll(&ready, 1, 10000) != 1) break;
      const ssize_t got = read(fd, buf, std::min(sizeof buf, n - bytes.size()));
      if (got <= 0) break;
      bytes.append(buf, static_cast<size_t>(got));
    }
    return bytes;
  };
  std::optional<uint32_t> announced;
  std::string preface;
  RunOptions options;
  options.whileRunning = [&](int) {
    std::vector<pollfd> ready;
    for (int fd : listeners) ready.push_back({fd, POLLIN, 0});
    if (poll(ready.data(), ready.size(), 10000) < 1) return;
    int conn = -1;
    for (const pollfd& p : ready) {
      if ((p.revents & POLLIN) == 0) continue;
      conn = accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      preface = readSome(conn, 24);
      // Frames until the first SETTINGS frame (type 4) that is not an acknowledgement.
      for (std::string header; (header = readSome(conn, 9)).size() == 9;) {
        const auto byte = [&](size_t i) { return static_cast<uint8_t>(header[i]); };
        const size_t length = byte(0) << 16 | byte(1) << 8 | byte(2);
        const std::string payload = readSome(conn, length);
        if (payload.size() != length) break;
        if (byte(3) != 4 || (byte(4) & 1) != 0) continue;
        for (size_t at = 0; at + 6 <= payload.size(); at += 6) {
          const auto p8 = [&](size_t i) { return static_cast<uint32_t>(uint8_t(payload[at + i])); };
          if ((p8(0) << 8 | p8(1)) == 6) announced = p8(2) << 24 | p8(3) << 16 | p8(4) << 8 | p8(5);
        }
        break;
      }
      break;
    }
    // Refused from now on, the client gives up at once instead of connecting again.
    for (int fd : listeners) close(fd);
    listeners.clear();
    if (conn >= 0) close(conn);
  };
  SaveLogin();
  Run({"admin", "list"}, options);
  for (int fd : listeners) close(fd);
  EXPECT_EQ(preface, "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n");
  ASSERT_TRUE(announced.has_value()) << "no SETTINGS_MAX_HEADER_LIST_SIZE announced";
  EXPECT_GE(*announced, 3u * (64 << 10));
}

// ------------------------------------------------------------------------------ pages

TEST_F(HostileTest, TheLargestPageSizeMakesOnePage) {
  SaveLogin();
  auto reply = OneAdmin("root");
  reply.mutable_base_info()->set_total_user(5);
  reply.set_page_size(18446744073709551615u);
  fake.Reply("GetAdminUserList", reply);
  auto r = Run({"admin", "list", "--page-size", "18446744073709551615"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with("\nPage 1 of 1 (Page Size: 18446744073709551615)\n")) << r.out;
}

// ------------------------------------------------------------------------------ standard input

// With descriptor 0 closed, the runtime's first descriptor would take its number and the prompt
// would read from a socket; it reads end of input instead.
TEST_F(HostileTest, AClosedStandardInputIsEndOfInput) {
  AdminUser::LoginResponse reply;
  reply.set_mfa(true);
  fake.Reply("AdminUserLogin", reply);
  RunOptions options;
  options.stdinClosed = true;
  auto r = Run({"login", "-u", "ann", "-p", "pw"}, options);
  EXPECT_EQ(r.out,
            "Your account is protected by MFA.\n Please enter your verification code (or 'quit' to "
            "cancel): ");
  EXPECT_FAILS_WITH(r, "error reading input: EOF");
  EXPECT_TRUE(fake.Requests("MfaLogin").empty());
}

// ------------------------------------------------------------------------------ saving

// A write past the file-size limit raises SIGXFSZ in the middle of the save, the moment the
// temporary file holds part of the new token.
TEST_F(HostileTest, ASignalDuringTheSaveLeavesNoTemporaryFile) {
  SaveLogin("old-access", "old-refresh");
  const std::string before = ReadFile(TokenPath());
  AdminUser::LoginResponse reply;
  reply.set_access_token(std::string(64, 'n'));
  reply.set_refresh_token("new-refresh");
  fake.Reply("AdminUserLogin", reply);
  RunOptions options;
  options.fileSizeLimit = 16;
  options.cwd = home;
  auto r = Run({"login", "-u", "root", "-p", "pw"}, options);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(StrayFiles(home + "/.config/VURUZIVU"), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(TokenPath()), before);
}

TEST_F(HostileTest, ATokenThatCouldNeverBeSentIsRefusedAndTheOldLoginKept) {
  SaveLogin("old-access", "old-refresh");
  const std::string before = ReadFile(TokenPath());
  for (const std::string& token : {"line\nbreak"s, "esc\x1b[2J"s, "caf\xc3\xa9"s}) {
    SCOPED_TRACE(token);
    AdminUser::LoginResponse reply;
    reply.set_access_token(token);
    reply.set_refresh_token("r");
    fake.Reply("AdminUserLogin", reply);
    auto r = Run({"login", "-u", "root", "-p", "pw"});
    EXPECT_EQ(r.out, "");
    EXPECT_FAILS_WITH(r,
                      "login failed: the manager sent an access token that cannot be used (it "
                      "holds characters other than printable ASCII)");
    EXPECT_EQ(ReadFile(TokenPath()), before);
  }
}

// ------------------------------------------------------------------------------ process list

TEST_F(HostileTest, SecretFlagValuesAreMaskedInTheProcessList) {
  if (Emulated()) {
    GTEST_SKIP() << "under an emulator the process list shows the emulator's command line, of "
                    "which the program masks only its own copy";
  }
  const std::vector<std::vector<std::string>> lines = {
      {"login", "-u", "root", "-p", "s3cret"},
      {"login", "-u", "root", "--password=s3cret"},
      {"login", "-u", "root", "-ps3cret"},
  };
  for (const auto& args : lines) {
    SCOPED_TRACE(testing::PrintToString(args));
    std::atomic<int> pid = 0;
    std::string cmdline;
    // The login call arrives once the command line has been read; the process is still running.
    fake.OnRequest("AdminUserLogin",
                   [&] { cmdline = ReadFile("/proc/" + std::to_string(pid.load()) + "/cmdline"); });
    RunOptions options;
    options.whileRunning = [&](int child) { pid = child; };
    auto r = Run(args, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(cmdline.find("root"), std::string::npos) << cmdline;
    EXPECT_EQ(cmdline.find("s3cret"), std::string::npos) << cmdline;
    EXPECT_NE(cmdline.find("******"), std::string::npos) << cmdline;
    // The manager still got the real password.
    EXPECT_EQ(fake.Requests("AdminUserLogin").back().As<AdminUser::LoginRequest>().password(),
              "s3cret");
  }

  // Both passwords of modify-pwd, whose flags are not named "password".
  SaveLogin();
  std::atomic<int> pid = 0;
  std::string cmdline;
  fake.OnRequest("ModifyUserPassword",
                 [&] { cmdline = ReadFile("/proc/" + std::to_string(pid.load()) + "/cmdline"); });
  RunOptions options;
  options.whileRunning = [&](int child) { pid = child; };
  auto r = Run({"modify-pwd", "-u", "root", "-o", "0ld-s3cret", "--new-pwd=n3w-s3cret"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(cmdline.find("s3cret"), std::string::npos) << cmdline;
  EXPECT_TRUE(
      RequestIs(fake.Requests("ModifyUserPassword").back(),
                R"(username: "root" old_password: "0ld-s3cret" new_password: "n3w-s3cret")"));
}

}  // namespace
}  // namespace testkit
