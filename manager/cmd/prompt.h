#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "utils/error.h"

namespace redidore {

// Reads the answers of one command's interactive prompts from standard input, one whole line at
// a time. A command makes one reader and uses it for all its prompts.
class LineReader {
 public:
  explicit LineReader(FILE* in = stdin) : in_(in) {}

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

}  // namespace redidore
