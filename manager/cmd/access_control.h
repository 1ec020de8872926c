#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "manager/cmd/command.h"
#include "proto/manager/message.pb.h"

namespace redidore {

using AccessControlRule = manager::WebManager::CommonData::AccessControl;

// The nine fields of an access-control rule as its flags give them. The values here are the
// flags' defaults: switched off, every day from 00:00:00 to 23:59:59, unlimited, 1 month,
// 9999 gb.
struct AccessControlFlags {
  std::string enabled = "false";
  std::string weekdays = "monday,tuesday,wednesday,thursday,friday,saturday,sunday";
  std::string startTime = "00:00:00";
  std::string endTime = "23:59:59";
  std::string limitType = "unlimited";
  int64_t period = 1;
  std::string periodUnit = "month";
  int64_t value = 9999;
  std::string valueUnit = "gb";
};

// Adds the nine rule flags (--enabled, --weekdays, ... --value-unit), none of them required,
// with their check (ValidateAccessControl) and their note in the manual page.
void AddAccessControlFlags(Command& cmd, AccessControlFlags& flags);

// Checks the rule's fields in a fixed order and returns the first failure: enable mode, limit
// type, weekdays, period unit, clock period, value, value unit. A field given as an empty text
// is not checked, except a clock time next to a non-empty one.
MaybeError ValidateAccessControl(const AccessControlFlags& flags);

// The rule the fields describe; both sub-rules are always present.
AccessControlRule BuildAccessControl(const AccessControlFlags& flags);

// Weekday name to its element of TimeRule.weekdays, Monday first. Filled before main runs and
// only read afterwards.
extern const std::map<std::string, int, std::less<>> weekdayMap;

// Seven flags, Monday first, set for each comma-separated day named in `text` (blanks around a
// name and letter case do not matter; unknown names are ignored).
std::array<bool, 7> ConvertWeekdaysToBoolArray(std::string_view text);

// A time of day, comparable: whole seconds since midnight, then the decimal fraction of a
// second as its digits without trailing zeros.
struct ClockTime {
  int seconds = 0;
  std::string fraction;
  auto operator<=>(const ClockTime&) const = default;
};

// Reads "H:MM:SS" or "HH:MM:SS" (hour 0-23, minute and second 00-59), optionally followed by a
// fraction of a second (a point or comma and one or more digits), with nothing around it.
std::optional<ClockTime> ParseClockTime(std::string_view text);

}  // namespace redidore
