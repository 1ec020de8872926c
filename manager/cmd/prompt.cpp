/*
 * Asks questions on standard output and reads one line for each answer. AskUntilAccepted loops
 * over Ask and the caller's attempt until an answer is accepted, or until reading, cancelling or
 * the attempt itself yields an error.
 */
#include "manager/cmd/prompt.h"

#include <cerrno>

#include "manager/cmd/messages.h"
#include "manager/cmd/output.h"
#include "utils/strings.h"
#include "utils/system_error.h"
#include "utils/utf8.h"

namespace redidore {

Result<std::string> LineReader::Ask(std::string_view prompt, std::string_view cancelMessage) {
  Print(prompt);
  // The prompt has no line break, so a buffered standard output could hold it back while getc
  // waits.
  FlushOutput();
  std::string line;
  errno = 0;
  for (int c; (c = getc(in_)) != EOF;) {
    // Tested before the byte is stored: a line of 65536 bytes with its break passes, and one byte
    // more fails, leaving the rest unread.
    if (line.size() == kMaxLine) {
      return Error{"error reading input: line longer than " + std::to_string(kMaxLine) + " bytes"};
    }
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  // A line without its line break means the input ended in the middle of it.
  if (line.empty() || line.back() != '\n') {
    const std::string reason =
        ferror(in_) && errno != 0 ? SystemErrorText(errno, TextCase::kAsWritten) : "EOF";
    return Error{"error reading input: " + reason};
  }
  const std::string_view trimmed = TrimSpace(line);
  if (EqualFold(trimmed, "quit")) return Error{std::string(cancelMessage)};
  return std::string(trimmed);
}

MaybeError AskUntilAccepted(LineReader& reader, std::string_view prompt,
                            std::string_view cancelMessage,
                            const std::function<Attempt(const std::string&)>& attempt) {
  for (;;) {
    auto answer = reader.Ask(prompt, cancelMessage);
    if (!answer) return answer.error();
    Attempt outcome = attempt(*answer);
    if (outcome.error_) return outcome.error_;
    if (!outcome.refusal_) return {};
    Print(*outcome.refusal_ + "\n" + kTryAgain + "\n");
  }
}

}  // namespace redidore
