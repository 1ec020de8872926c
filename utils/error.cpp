/*
 * Puts a cause in place of the first "%v" of a message; without one the message stays as it is.
 */
#include "utils/error.h"

namespace redidore {

Error WithCause(std::string_view format, std::string_view cause) {
  std::string text(format);
  if (const size_t pos = text.find("%v"); pos != std::string::npos) text.replace(pos, 2, cause);
  return Error{std::move(text)};
}

}  // namespace redidore
