#pragma once

// The sandbox manager run in the test's own process on localhost:7926, under the port lock, with
// the real client run against it.

#include <grpcpp/grpcpp.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "proto/manager/manager.grpc.pb.h"
#include "sandbox/port_lock.h"
#include "sandbox/sandbox.h"
#include "sandbox/state_db.h"
#include "tests/e2e/cli_test.h"
#include "utils/clock.h"

namespace sandboxtest {

using testkit::ErrorText;
using testkit::RunResult;

// Every verification code of the sandbox under test.
constexpr const char* kCode = "246810";

using redidore::UnixNow;

// The error body of a refusal, as the sandbox words it.
inline std::string Body(int code, const std::string& message) {
  return "{\"errorCode\":" + std::to_string(code) + ",\"errorMsg\":\"" + message + "\"}";
}

class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto lock = sandbox::LockPort(/*wait=*/true);
    ASSERT_TRUE(lock) << lock.error().message;
    lock_ = std::move(*lock);
    char pattern[] = "/tmp/redidore-sandbox-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home = pattern;
    started = UnixNow();
    StartSandbox(sandbox::Seed(started));
  }

  void TearDown() override {
    server_.reset();
    lock_.Release();
    std::filesystem::remove_all(home);
  }

  // Starts the sandbox with `auditLimits`, `fixedCode` and a clock `clockOffset` seconds ahead of
  // the system's (or at `fixedClock`); with a state file, with the state it holds (`state` when it
  // is new).
  void StartSandbox(sandbox::State state, const std::string& statePath = "") {
    sandbox::Options options;
    options.fixedCode = fixedCode;
    if (!statePath.empty()) {
      auto opened = sandbox::StateStore::Open(statePath, state);
      ASSERT_TRUE(opened) << opened.error().message;
      options.store = std::move(opened->store);
      state = std::move(opened->state);
    }
    options.log = [this](const std::string& line) {
      std::lock_guard lock(logMu_);
      log_.push_back(line);
    };
    options.clock = [this] {
      const std::int64_t fixed = fixedClock.load();
      return fixed != 0 ? fixed : UnixNow() + clockOffset.load();
    };
    options.audit = auditLimits;
    server_ = std::make_unique<sandbox::Sandbox>(options, std::move(state));
    const auto error = server_->Start();
    ASSERT_FALSE(error) << error->message;
  }

  RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    testkit::RunOptions options;
    options.input = input;
    options.env["HOME"] = home;
    options.cwd = home;
    RunResult result = testkit::RunProgram(testkit::ClientProgram(), args, options);
    EXPECT_FALSE(result.timedOut) << "REDIDORE did not finish";
    return result;
  }

  void LoginAs(const std::string& name, const std::string& password) {
    EXPECT_SUCCEEDS_WITH(Run({"login", "-u", name, "-p", password}),
                         "Successfully logged in as " + name + "\n");
  }

  sandbox::State State() const { return server_->Snapshot(); }

  std::vector<std::string> Log() {
    std::lock_guard lock(logMu_);
    return log_;
  }

  const sandbox::User* FindUser(const sandbox::State& state, const std::string& name) {
    for (const auto& u : state.users) {
      if (u.username == name) return &u;
    }
    return nullptr;
  }

  // A stub of the sandbox, for the calls that no command makes.
  manager::KelvManager::Stub& Stub() {
    if (stub_ == nullptr) {
      stub_ = manager::KelvManager::NewStub(
          grpc::CreateChannel("localhost:7926", grpc::InsecureChannelCredentials()));
    }
    return *stub_;
  }

  // Calls `method` of the stub with `request`, under `token` when there is one.
  template <typename Method, typename Request, typename Reply>
  grpc::Status Call(Method method, const Request& request, Reply& reply,
                    const std::string& token = "") {
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    if (!token.empty()) context.AddMetadata("authorization", token);
    return (Stub().*method)(&context, request, &reply);
  }

  // The access token of a login without MFA.
  std::string Token(const std::string& name, const std::string& password) {
    manager::WebManager::AdminUser::LoginRequest request;
    request.set_username(name);
    request.set_password(password);
    manager::WebManager::AdminUser::LoginResponse reply;
    const auto status = Call(&manager::KelvManager::Stub::AdminUserLogin, request, reply);
    EXPECT_TRUE(status.ok()) << status.error_message();
    return reply.access_token();
  }

  std::string home;
  std::int64_t started = 0;
  std::unique_ptr<sandbox::Sandbox> server_;
  // For the next StartSandbox.
  sandbox::AuditLimits auditLimits;
  std::atomic<std::int64_t> clockOffset{0};
  // When set, the sandbox's clock stands at this time instead.
  std::atomic<std::int64_t> fixedClock{0};
  // Every verification code; empty for random ones.
  std::string fixedCode = kCode;

 private:
  sandbox::PortLock lock_;
  std::mutex logMu_;
  std::vector<std::string> log_;
  std::unique_ptr<manager::KelvManager::Stub> stub_;
};

}  // namespace sandboxtest
