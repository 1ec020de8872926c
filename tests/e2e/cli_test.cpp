#include "tests/e2e/cli_test.h"

#include <sys/stat.h>

#include <filesystem>
#include <string_view>

namespace testkit {

std::string Built(const std::string& inTree) {
  static const std::filesystem::path tree =
      std::filesystem::canonical("/proc/self/exe").parent_path() / TREE_FROM_TESTS;
  return (tree / inTree).lexically_normal().string();
}

void CliTest::SetUp() {
  char pattern[] = "/tmp/redidore-e2e-XXXXXX";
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
  if (!options.env.contains("HOME")) options.env["HOME"] = home;
  RunResult result = testkit::Run(REDIDORE_BIN, args, options);
  EXPECT_FALSE(result.timedOut) << "REDIDORE did not finish";
  return result;
}

std::string CliTest::TokenPath() const { return home + "/.config/VURUZIVU/tokens.json"; }

void CliTest::SaveLogin(const std::string& access, const std::string& refresh) {
  std::filesystem::create_directories(home + "/.config/VURUZIVU");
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
  bool ok = err.size() > kShape.size() && err.back() == '\n';
  for (size_t i = 0; ok && i < kShape.size(); ++i) {
    ok = kShape[i] == 'd' ? err[i] >= '0' && err[i] <= '9' : err[i] == kShape[i];
  }
  if (!ok) {
    ADD_FAILURE() << "standard error is not one dated line: [" << err.substr(0, 2000) << "]";
    return "";
  }
  return err.substr(kShape.size(), err.size() - kShape.size() - 1);
}

}  // namespace testkit
