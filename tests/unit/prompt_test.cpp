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
  MaybeError Ask(std::string& answer) {
    testing::internal::CaptureStdout();
    auto err = reader_->Ask("code? ", "cancelled", answer);
    FlushOutput();
    printed_ = testing::internal::GetCapturedStdout();
    return err;
  }

  std::string input_, printed_;
  FILE* file_ = nullptr;
  std::optional<LineReader> reader_;
};

TEST_F(PromptTest, AnswersAreTrimmedAndKeepTheirCase) {
  Feed("  AbC12 \r\n\t\xC2\xA0x y\xE3\x80\x80\n");
  std::string answer;
  ASSERT_FALSE(Ask(answer));
  EXPECT_EQ(printed_, "code? ");
  EXPECT_EQ(answer, "AbC12");
  ASSERT_FALSE(Ask(answer));  // the same reader serves the next prompt
  EXPECT_EQ(answer, "x y");
}

TEST_F(PromptTest, QuitInAnyCaseCancels) {
  for (const char* input : {"quit\n", " QUIT \r\n", "QuIt\n"}) {
    SCOPED_TRACE(input);
    Feed(input);
    std::string answer;
    auto err = Ask(answer);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "cancelled");
    fclose(file_);
    file_ = nullptr;
  }
}

TEST_F(PromptTest, WordsThatOnlyBeginWithQuitAreAnswers) {
  Feed("quitter\n");
  std::string answer;
  ASSERT_FALSE(Ask(answer));
  EXPECT_EQ(answer, "quitter");
}

TEST_F(PromptTest, EndOfInputFailsAndDiscardsAPartialLine) {
  for (const char* input : {"", "12345"}) {
    SCOPED_TRACE(input);
    Feed(input);
    std::string answer = "unchanged";
    auto err = Ask(answer);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "error reading input: EOF");
    EXPECT_EQ(answer, "unchanged");
    fclose(file_);
    file_ = nullptr;
  }
}

}  // namespace
}  // namespace redidore
