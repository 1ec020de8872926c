#include "manager/cmd/user_group.h"

#include <charconv>
#include <cstdint>

#include "utils/slice.h"

namespace redidore {
namespace {

// An optional sign and one or more ASCII digits whose value fits a signed 64-bit integer.
bool IsInt64(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return false;
  }
  int64_t value = 0;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
  return err == std::errc() && end == text.data() + text.size();
}

}  // namespace

MaybeError ValidateUserGroup(std::string_view networkGroups) {
  if (!networkGroups.empty() && !EveryPiece(networkGroups, ',', IsInt64)) {
    return Fail("invalid network group ID. Please check again and group ID should be numbers only");
  }
  return {};
}

}  // namespace redidore
