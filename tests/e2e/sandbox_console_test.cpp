// The sandbox as its own process: its console, its standard error and its memory.

#include <grpcpp/generic/generic_stub.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "tests/e2e/sandbox_process.h"
#include "tests/e2e/sandbox_test.h"

namespace sandboxtest {
namespace {

using Stub = manager::KelvManager::Stub;
using WM = manager::WebManager;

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

// A hundred failed logins with names of a megabyte cost the sandbox little memory, state file
// and console.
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
