/*
 * Turns a status number into its name by a table lookup, with a text holding the number as the
 * fallback.
 */
#include "utils/status_code.h"

#include <array>
#include <string_view>

namespace redidore {

std::string StatusCodeName(int code) {
  // Indexed by the code's number, which the RPC protocol fixes.
  static constexpr std::array<std::string_view, 17> kNames = {
      "OK",       "Canceled",        "Unknown",          "InvalidArgument",   "DeadlineExceeded",
      "NotFound", "AlreadyExists",   "PermissionDenied", "ResourceExhausted", "FailedPrecondition",
      "Aborted",  "OutOfRange",      "Unimplemented",    "Internal",          "Unavailable",
      "DataLoss", "Unauthenticated",
  };
  // The table covers 0 to 16: 16 gives "Unauthenticated", 17 gives "Code(17)" and -1 gives
  // "Code(-1)".
  if (code >= 0 && static_cast<size_t>(code) < kNames.size()) {
    return std::string(kNames[static_cast<size_t>(code)]);
  }
  return "Code(" + std::to_string(code) + ")";
}

}  // namespace redidore
