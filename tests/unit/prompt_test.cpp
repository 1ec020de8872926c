/*
 * Feeds scripted input to a LineReader and checks the answers, the error texts and what is
 * printed. Feed has to run before a prompt, because it opens the stream and builds the reader on
 * it. Single prompts go through Ask, while the last test drives AskUntilAccepted with a callback
 * that judges the answers.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "manager/cmd/output.h"
#include "manager/cmd/prompt.h"

namespace redidore {
namespace {

// A reader over `input`; the prompts it prints are captured and dropped.
class PromptTest : public testing::Test {
 protected:
  // The stream reads input_ in place, so the text is kept in a member that outlives the call. An
  // earlier stream is not closed here: a test that feeds again closes it first.
  void Feed(const std::string& input) {
    input_ = input;
    file_ = fmemopen(input_.data(), input_.size(), "r");
    // fmemopen may refuse a buffer of length zero, so an empty input reads /dev/null, which ends
    // at once.
    if (input_.empty()) file_ = fopen("/dev/null", "r");
    reader_.emplace(file_);
  }
  void TearDown() override {
    if (file_ != nullptr) fclose(file_);
  }
  Result<std::string> Ask() {
    testing::internal::CaptureStdout();
    auto answer = reader_->Ask("code? ", "cancelled");
    // Flushed while the capture is still on, so that the prompt ends up in printed_.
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
  // C2 A0 is a no-break space and E3 80 80 an ideographic space, so trimming has to go beyond
  // ASCII blanks.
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
    // Cleared so that TearDown does not close the same stream again.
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
  // "12345" has no line feed, so it fails just like the empty input.
  for (const char* input : {"", "12345"}) {
    SCOPED_TRACE(input);
    Feed(input);
    EXPECT_EQ(ErrorOf(Ask()), "error reading input: EOF");
    fclose(file_);
    file_ = nullptr;
  }
}

TEST_F(PromptTest, ALineIsReadUpToItsLimit) {
  // The limit counts the line feed: kMaxLine - 1 letters and their break just fit, one more letter
  // does not.
  const std::string longest(LineReader::kMaxLine - 1, 'a');
  Feed(longest + "\n" + longest + "a\n");
  auto answer = Ask();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, longest);
  EXPECT_EQ(ErrorOf(Ask()), "error reading input: line longer than 65536 bytes");
}

// The answers are tried in turn: "no" is refused, "bad" fails the command, anything else is
// accepted. The result is the error text ("" when accepted), then what was printed.
TEST_F(PromptTest, AskUntilAcceptedAsksAgainAfterARefusalOnly) {
  struct Case {
    const char* input;
    size_t tries;  // answers tried
    std::string error, printed;
  };
  // A refusal prints its text and the hint, then prompts again. In the third case "bad" ends the
  // loop after 2 tries and "ok" is not tried; in the fourth "Quit" cancels before reaching the
  // callback, so only "no" counts.
  const Case cases[] = {
      {"ok\n", 1, "", "code? "},
      {"no\n no \nok\n", 3, "",
       "code? refused no\nPlease try again or type 'quit' to cancel\n"
       "code? refused no\nPlease try again or type 'quit' to cancel\ncode? "},
      {"no\nbad\nok\n", 2, "failed bad",
       "code? refused no\nPlease try again or type 'quit' to cancel\ncode? "},
      {"no\nQuit\nok\n", 1, "cancelled",
       "code? refused no\nPlease try again or type 'quit' to cancel\ncode? "},
      {"no\n", 1, "error reading input: EOF",
       "code? refused no\nPlease try again or type 'quit' to cancel\ncode? "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Feed(c.input);
    std::vector<std::string> tried;
    testing::internal::CaptureStdout();
    const MaybeError err =
        AskUntilAccepted(*reader_, "code? ", "cancelled", [&](const std::string& answer) {
          tried.push_back(answer);
          if (answer == "no") return Attempt::Refused("refused " + answer);
          if (answer == "bad") return Attempt::Failed(Error{"failed " + answer});
          return Attempt::Accepted();
        });
    FlushOutput();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(err ? err->message : "", c.error);
    EXPECT_EQ(tried.size(), c.tries);
    fclose(file_);
    file_ = nullptr;
  }
}

}  // namespace
}  // namespace redidore
