#include "manager/cmd/prompt.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "manager/cmd/output.h"
#include "utils/utf8.h"

namespace redidore {
namespace {

bool IsQuit(std::string_view answer) {
  if (answer.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    char c = answer[i];
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    if (c != "quit"[i]) return false;
  }
  return true;
}

}  // namespace

MaybeError LineReader::Ask(std::string_view prompt, std::string_view cancelMessage,
                           std::string& answer) {
  Print(prompt);
  FlushOutput();
  char* data = nullptr;
  size_t capacity = 0;
  errno = 0;
  const ssize_t n = getline(&data, &capacity, in_);
  const std::string line(data != nullptr && n > 0 ? data : "", n > 0 ? static_cast<size_t>(n) : 0);
  free(data);
  // A line without its line break means the input ended in the middle of it.
  if (n <= 0 || line.back() != '\n') {
    const char* reason = n < 0 && ferror(in_) && errno != 0 ? strerror(errno) : "EOF";
    return Fail(std::string("error reading input: ") + reason);
  }
  const std::string_view trimmed = TrimSpace(line);
  if (IsQuit(trimmed)) return Fail(std::string(cancelMessage));
  answer.assign(trimmed);
  return {};
}

}  // namespace redidore
