#pragma once

// The sandbox program run as its own process, on localhost:7926 under the port lock, for the
// tests that see it as a caller or a tool would.

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sandbox/port_lock.h"
#include "tests/e2e/cli_test.h"
#include "tests/support/run.h"

namespace sandboxtest {

// The sandbox as its own process, with a home folder of its own.
class SandboxProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/redidore-sandbox-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home = pattern;
    // Whoever held the port lock is done with it.
    const auto lock = sandbox::LockPort(/*wait=*/true);
    ASSERT_TRUE(lock) << lock.error().message;
  }

  void TearDown() override { std::filesystem::remove_all(home); }

  // Runs the sandbox with `args` and `options`, calls `whileServing` once it serves, then stops
  // it with SIGTERM.
  testkit::RunResult Serve(const std::vector<std::string>& args, testkit::RunOptions options,
                           const std::function<void(int pid)>& whileServing) {
    options.env["HOME"] = home;
    options.whileRunning = [&](int pid) {
      const auto channel =
          grpc::CreateChannel("localhost:7926", grpc::InsecureChannelCredentials());
      if (channel->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(15))) {
        whileServing(pid);
      } else {
        ADD_FAILURE() << "the sandbox does not serve";
      }
      kill(pid, SIGTERM);
    };
    return testkit::RunProgram(testkit::SandboxProgram(), args, options);
  }

  testkit::RunResult Client(const std::vector<std::string>& args) {
    testkit::RunOptions options;
    options.env["HOME"] = home;
    return testkit::RunProgram(testkit::ClientProgram(), args, options);
  }

  std::string home;
};

}  // namespace sandboxtest
