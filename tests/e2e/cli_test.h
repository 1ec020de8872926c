#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "proto/manager/message.pb.h"
#include "tests/support/fake_manager.h"
#include "tests/support/run.h"

namespace testkit {

// A file of the build tree, by its path within the tree (such as "REDIDORE"), found from where
// this test program is: nothing of the tree's absolute path is compiled into the tests, and a
// compiler cache serves one clone's objects to another.
std::string Built(const std::string& inTree);

// The programs under test: the client and the sandbox built with the tests, or the builds that
// REDIDORE_TEST_CLIENT and REDIDORE_TEST_SANDBOX name (another architecture's: `make test-arm64`),
// started through the program that REDIDORE_TEST_EMULATOR names when it is set (a user-mode
// emulator, given the program and its arguments).
const std::string& ClientProgram();
const std::string& SandboxProgram();
// The allocation counter preloaded into the client: the one built with the tests, or the one that
// REDIDORE_TEST_COUNTER names (built with the programs under test).
const std::string& AllocationCounter();
// Whether the programs under test run under an emulator: their time and memory are then mostly
// the emulator's, and a test that measures either does not hold them to the native bounds.
bool Emulated();
// The time a test allows a program under test for what takes it at most `native` here: under an
// emulator, which runs it three to four times slower, four times that.
std::chrono::milliseconds TimeBound(std::chrono::milliseconds native);
// Runs a program under test (ClientProgram(), SandboxProgram()) as testkit::Run does, through the
// emulator when there is one. The process started is the one the program runs in: its id is the
// program's, and the signals sent to it reach the program.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options);
// A folder for PATH whose REDIDORE runs the client under test: the client's own folder, or with an
// emulator `dir`, after a script that starts the client through the emulator is written into it.
std::string ClientCommandDir(const std::string& dir);

// Runs the real REDIDORE binary against a fresh fake manager, with a temporary HOME.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  RunResult Run(const std::vector<std::string>& args, const std::string& input = "");
  RunResult Run(const std::vector<std::string>& args, const RunOptions& options);

  // The token file of the temporary HOME.
  std::string TokenPath() const;
  void SaveLogin(const std::string& access = "access-1", const std::string& refresh = "refresh-1");
  std::string ReadFile(const std::string& path) const;
  void WriteFile(const std::string& path, const std::string& contents) const;

  FakeManager fake;
  std::string home;
};

// `path` followed by `flags`: {"user", "list"} + {"--page", "2"}.
inline std::vector<std::string> Args(std::vector<std::string> path,
                                     const std::vector<std::string>& flags) {
  path.insert(path.end(), flags.begin(), flags.end());
  return path;
}

// What creating three users with the prefix 'p' in a batch prints.
constexpr const char* kBatchLines =
    "Successfully created 3 users with prefix 'p'\nWriting batch-created user file...\n";

// What the admin and the user creation say of a password the manager refused for its form.
constexpr const char* kPasswordRules =
    "password must have at least 6 digits and at most 128 digits; if using special characters, "
    "choose from '!', '@', '$', '.', '-', '_'";

// The text of the single dated error line of a failed run (exit status 1, nothing else on
// standard error); fails the test when the run does not look like that.
std::string ErrorText(const RunResult& result);

// Expects a failed run whose error line carries exactly `text`.
#define EXPECT_FAILS_WITH(result, text)          \
  do {                                           \
    const auto& r_ = (result);                   \
    EXPECT_EQ(r_.status, 1) << r_.err;           \
    EXPECT_EQ(::testkit::ErrorText(r_), (text)); \
  } while (0)

// Expects a successful run with exactly `expected` on standard output and nothing on stderr.
#define EXPECT_SUCCEEDS_WITH(result, expected) \
  do {                                         \
    const auto& r_ = (result);                 \
    EXPECT_EQ(r_.status, 0) << r_.err;         \
    EXPECT_EQ(r_.err, "");                     \
    EXPECT_EQ(r_.out, (expected));             \
  } while (0)

}  // namespace testkit
