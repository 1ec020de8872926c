#include "manager/cmd/choice.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "manager/cmd/messages.h"
#include "manager/cmd/output.h"

namespace redidore {

namespace {

// The whole number `answer` spells in decimal, with an optional sign; none for anything else,
// an empty answer and numbers beyond 64 bits included.
std::optional<int64_t> WholeNumber(std::string_view answer) {
  // A leading '+' is accepted; "+-1" then reads as -1, which names no entry either.
  if (!answer.empty() && answer.front() == '+') answer.remove_prefix(1);
  int64_t value = 0;
  const char* end = answer.data() + answer.size();
  auto [ptr, ec] = std::from_chars(answer.data(), end, value);
  if (answer.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

Result<size_t> AskChoice(LineReader& reader, const ChoicePrompt& texts,
                         const std::vector<std::string>& items) {
  std::string prompt(texts.heading);
  for (size_t i = 0; i < items.size(); ++i) {
    prompt += std::to_string(i + 1) + ". " + InlineText(items[i]) + " \t";
  }
  prompt += texts.question;
  for (;;) {
    auto answer = reader.Ask(prompt, texts.cancel);
    if (!answer) return answer.error();
    const auto number = WholeNumber(*answer);
    if (number && *number >= 1 && static_cast<uint64_t>(*number) <= items.size()) {
      return static_cast<size_t>(*number - 1);
    }
    Print(std::string(texts.invalid) + " " + kTryAgain + "\n");
  }
}

}  // namespace redidore
