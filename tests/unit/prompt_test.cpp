#include <gtest/gtest.h>

#include <cstdio>

#include "manager/cmd/output.h"
#include "manager/cmd/prompt.h"

namespace redidore {
namespace {

// A reader over `input`; the prompts it prints are captured and dropped.
class PromptTest : public testing::Test {
 protected:
  void Feed(const std::string& input) {
    input_ = input;
    file_ = fmemopen(input_.data(), input_.size(), "r");
    if (input_.empty()) file_ = fopen("/dev/null", "r");
    reader_.emplace(file_);
  }
  void TearDown() override {
    if (file_ != nullptr) fclose(file_);
  }
  Result<std::string> Ask() {
    testing::internal::CaptureStdout();
    auto answer = reader_->Ask("code? ", "cancelled");
    FlushOutput();
    printed_ = testing::internal::GetCapturedStdout();
    return answer;
  }
  // The error text, or "" when the reader answered.
  static std::string ErrorOf(const Result<std::string>& answer) {
    return answer ? "" : answer.error().message;
  }

  std::string input_, printed_;
  FILE* file_ = nullptr;
  std::optional<LineReader> reader_;
};

TEST_F(PromptTest, AnswersAreTrimmedAndKeepTheirCase) {
  Feed("  AbC12 \r\n\t\xC2\xA0x y\xE3\x80\x80\n");
  auto answer = Ask();
  ASSERT_TRUE(answer);
  EXPECT_EQ(printed_, "code? ");
  EXPECT_EQ(*answer, "AbC12");
  answer = Ask();  // the same reader serves the next prompt
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, "x y");
}

TEST_F(PromptTest, QuitInAnyCaseCancels) {
  for (const char* input : {"quit\n", " QUIT \r\n", "QuIt\n"}) {
    SCOPED_TRACE(input);
    Feed(input);
    EXPECT_EQ(ErrorOf(Ask()), "cancelled");
    fclose(file_);
    file_ = nullptr;
  }
}

TEST_F(PromptTest, WordsThatOnlyBeginWithQuitAreAnswers) {
  Feed("quitter\n");
  auto answer = Ask();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, "quitter");
}

TEST_F(PromptTest, EndOfInputFailsAndDiscardsAPartialLine) {
  for (const char* input : {"", "12345"}) {
    SCOPED_TRACE(input);
    Feed(input);
    EXPECT_EQ(ErrorOf(Ask()), "error reading input: EOF");
    fclose(file_);
    file_ = nullptr;
  }
}

TEST_F(PromptTest, ALineIsReadUpToItsLimit) {
  const std::string longest(LineReader::kMaxLine - 1, 'a');
  Feed(longest + "\n" + longest + "a\n");
  auto answer = Ask();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, longest);
  EXPECT_EQ(ErrorOf(Ask()), "error reading input: line longer than 65536 bytes");
}

}  // namespace
}  // namespace redidore
