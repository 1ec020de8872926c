#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "manager/cmd/output.h"
#include "utils/error.h"

namespace redidore {

// Reads the answers of one command's interactive prompts from standard input, one whole line at
// a time. A command makes one reader and uses it for all its prompts.
class LineReader {
 public:
  explicit LineReader(FILE* in = StandardInput()) : in_(in) {}

  // Prints `prompt` (no line break) and reads one line; the answer is the line with Unicode white
  // space trimmed at both ends. Fails with "error reading input: EOF" when input ends before a
  // line break (a partial last line is discarded), and with `cancelMessage` when the answer is
  // "quit" in any letter case.
  // A line longer than this (line break included) fails with "error reading input: line longer
  // than 65536 bytes".
  Result<std::string> Ask(std::string_view prompt, std::string_view cancelMessage);

  static constexpr size_t kMaxLine = 64 * 1024;

 private:
  FILE* in_;
};

// What one answer came to when it was tried.
class Attempt {
 public:
  static Attempt Accepted() { return Attempt(std::nullopt, std::nullopt); }
  // The answer was refused: `reason` is printed with kTryAgain and the question asked again.
  static Attempt Refused(std::string reason) { return Attempt(std::move(reason), std::nullopt); }
  // The command fails with `error`, without asking again.
  static Attempt Failed(Error error) { return Attempt(std::nullopt, std::move(error)); }

 private:
  friend MaybeError AskUntilAccepted(LineReader&, std::string_view, std::string_view,
                                     const std::function<Attempt(const std::string&)>&);
  Attempt(std::optional<std::string> refusal, MaybeError error)
      : refusal_(std::move(refusal)), error_(std::move(error)) {}
  std::optional<std::string> refusal_;
  MaybeError error_;
};

// Asks `prompt` (see LineReader::Ask, which fails with `cancelMessage` on "quit") and tries each
// answer with `attempt` until one is accepted or fails.
MaybeError AskUntilAccepted(LineReader& reader, std::string_view prompt,
                            std::string_view cancelMessage,
                            const std::function<Attempt(const std::string&)>& attempt);

}  // namespace redidore
