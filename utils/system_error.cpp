/*
 * Turns system error numbers into text, OsError building its line on SystemErrorText.
 */
#include "utils/system_error.h"

#include <cstring>

namespace redidore {

std::string SystemErrorText(int err, TextCase start) {
  std::string reason = strerror(err);
  // The range check limits the change to an ASCII capital; other first bytes stay.
  if (start == TextCase::kLower && !reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') {
    reason[0] += 'a' - 'A';
  }
  return reason;
}

std::string OsError(std::string_view op, std::string_view path, int err) {
  return std::string(op) + " " + std::string(path) + ": " + SystemErrorText(err);
}

}  // namespace redidore
