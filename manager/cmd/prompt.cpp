#include "manager/cmd/prompt.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "manager/cmd/output.h"
#include "utils/strings.h"
#include "utils/utf8.h"

namespace redidore {

Result<std::string> LineReader::Ask(std::string_view prompt, std::string_view cancelMessage) {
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
    return Error{std::string("error reading input: ") + reason};
  }
  const std::string_view trimmed = TrimSpace(line);
  if (EqualFold(trimmed, "quit")) return Error{std::string(cancelMessage)};
  return std::string(trimmed);
}

}  // namespace redidore
