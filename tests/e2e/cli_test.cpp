/*
 * Locates the programs under test, starts them and gives each test a private home folder and a
 * fake manager. Every program path is settled on first use, from an environment variable or else
 * from the build tree, and then kept for the life of the process. Both overloads of the fixture's
 * Run end in RunProgram, which decides between a direct start and one through the emulator. SetUp
 * has to succeed before the other fixture methods are used, since they build their paths from the
 * folder it creates.
 */
#include "tests/e2e/cli_test.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>

namespace testkit {

// Resolves the running test binary through /proc/self/exe once, then joins and normalizes paths as
// text only, so the file named need not exist yet.
std::string Built(const std::string& inTree) {
  static const std::filesystem::path tree =
      std::filesystem::canonical("/proc/self/exe").parent_path() / TREE_FROM_TESTS;
  return (tree / inTree).lexically_normal().string();
}

namespace {

// A variable that is set but empty counts as unset.
std::string EnvironmentOr(const char* name, const std::string& otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : otherwise;
}

// An absolute path: the process is started without a search of PATH.
const std::string& EmulatorProgram() {
  static const std::string emulator = EnvironmentOr("REDIDORE_TEST_EMULATOR", "");
  return emulator;
}

}  // namespace

const std::string& ClientProgram() {
  static const std::string program = EnvironmentOr("REDIDORE_TEST_CLIENT", Built(REDIDORE_IN_TREE));
  return program;
}

const std::string& SandboxProgram() {
  static const std::string program = EnvironmentOr("REDIDORE_TEST_SANDBOX", Built(SANDBOX_IN_TREE));
  return program;
}

const std::string& AllocationCounter() {
  static const std::string library =
      EnvironmentOr("REDIDORE_TEST_COUNTER", Built(COUNT_ALLOCATIONS_IN_TREE));
  return library;
}

bool Emulated() { return !EmulatorProgram().empty(); }

std::chrono::milliseconds TimeBound(std::chrono::milliseconds native) {
  return Emulated() ? 4 * native : native;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  if (!Emulated()) return testkit::Run(program, args, options);
  // Run as another user, the emulator is given a copy of the program that user can reach.
  std::optional<ReachableCopy> copy;
  // The copy is declared outside this branch so that it lives until the run below has returned.
  if (options.userId >= 0) copy.emplace(program);
  std::vector<std::string> emulated{copy ? copy->path() : program};
  emulated.insert(emulated.end(), args.begin(), args.end());
  return testkit::Run(EmulatorProgram(), emulated, options);
}

std::string ClientCommandDir(const std::string& dir) {
  if (!Emulated()) return std::filesystem::path(ClientProgram()).parent_path().string();
  const std::string script = dir + "/REDIDORE";
  // The exec keeps the process id, so signals reach the emulator and not a shell in between.
  // Neither path may hold a single quote, which would end the quoting.
  WriteWholeFile(script,
                 "#!/bin/sh\nexec '" + EmulatorProgram() + "' '" + ClientProgram() + "' \"$@\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return dir;
}

void CliTest::SetUp() {
  char pattern[] = "/tmp/redidore-e2e-XXXXXX";
  // mkdtemp overwrites the X's in place, hence the writable array.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  home = pattern;
  fake.Start();
}

void CliTest::TearDown() {
  fake.Stop();
  std::filesystem::remove_all(home);
}

RunResult CliTest::Run(const std::vector<std::string>& args, const std::string& input) {
  RunOptions options;
  options.input = input;
  return Run(args, options);
}

RunResult CliTest::Run(const std::vector<std::string>& args, const RunOptions& given) {
  RunOptions options = given;
  // A HOME given by the test wins over the temporary one.
  if (!options.env.contains("HOME")) options.env["HOME"] = home;
  RunResult result = RunProgram(ClientProgram(), args, options);
  EXPECT_FALSE(result.timedOut) << "REDIDORE did not finish";
  return result;
}

std::string CliTest::TokenPath() const { return home + "/.config/VURUZIVU/tokens.json"; }

void CliTest::SaveLogin(const std::string& access, const std::string& refresh) {
  std::filesystem::create_directories(home + "/.config/VURUZIVU");
  // The tokens go into the JSON unescaped, so they must hold no quotes or backslashes.
  WriteFile(TokenPath(),
            "{\"access_token\":\"" + access + "\",\"refresh_token\":\"" + refresh + "\"}");
}

std::string CliTest::ReadFile(const std::string& path) const { return ReadWholeFile(path); }

void CliTest::WriteFile(const std::string& path, const std::string& contents) const {
  WriteWholeFile(path, contents);
}

// Checked by hand rather than with a regular expression, whose matching recurses per
// character: an error line of a megabyte must not overflow the test's stack.
std::string ErrorText(const RunResult& result) {
  static constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd ";
  const std::string& err = result.err;
  // The size test comes first, so back() is never called on an empty string.
  bool ok = err.size() > kShape.size() && err.back() == '\n';
  for (size_t i = 0; ok && i < kShape.size(); ++i) {
    ok = kShape[i] == 'd' ? err[i] >= '0' && err[i] <= '9' : err[i] == kShape[i];
  }
  if (!ok) {
    ADD_FAILURE() << "standard error is not one dated line: [" << err.substr(0, 2000) << "]";
    return "";
  }
  // Drops the 20-character date and the final newline: 24 characters ending in "bad\n" give 24 -
  // 20 - 1 = 3, "bad".
  return err.substr(kShape.size(), err.size() - kShape.size() - 1);
}

}  // namespace testkit
