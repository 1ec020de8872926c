/*
 * Turns the access-rule flags into a checked protobuf rule. AddAccessControlFlags binds the flags
 * to a caller's AccessControlFlags and registers ValidateAccessControl as the check of the group;
 * BuildAccessControl later copies the same fields into the message. Building reports no errors, so
 * the check has to come first: an unknown weekday, for instance, is silently dropped there. Clock
 * times are parsed only for the check, while the message carries their original text.
 */
#include "manager/cmd/access_control.h"

#include "utils/slice.h"
#include "utils/strings.h"
#include "utils/utf8.h"

namespace redidore {

// The values index the seven-element array in ConvertWeekdaysToBoolArray, so they must stay within
// 0 to 6. std::less<> permits lookups by string_view without building a std::string.
const std::map<std::string, int, std::less<>> weekdayMap = {
    {"monday", 0}, {"tuesday", 1},  {"wednesday", 2}, {"thursday", 3},
    {"friday", 4}, {"saturday", 5}, {"sunday", 6},
};

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `count` ASCII digits at the front of `text`.
std::optional<int> TakeDigits(std::string_view& text, size_t count) {
  // The length test lets the loop index text freely. The view is shortened only after every digit
  // has passed, so a failed call leaves it unchanged.
  if (text.size() < count) return std::nullopt;
  int value = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
    // For "59" the value goes from 0 to 5, then to 5 * 10 + 9 = 59.
    value = value * 10 + (text[i] - '0');
  }
  text.remove_prefix(count);
  return value;
}

// Consumes c only if it comes next; on a mismatch or an empty text the view stays as it was.
bool TakeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// What the manual page says under every command with the rule flags.
constexpr const char* kAccessRuleNotes =
    "An access rule is switched off unless --enabled true is given. Weekday names are written "
    "out in full and in lower case (monday to sunday, separated by commas). The rule's "
    "--start-time and --end-time are clock times HH:MM:SS (00:00:00 to 23:59:59), given "
    "together.";

}  // namespace

// The command keeps pointers into flags and the check captures it by reference, so flags must live
// as long as the command does.
void AddAccessControlFlags(Command& cmd, AccessControlFlags& flags) {
  cmd.AddFlag(&flags.enabled, "enabled", "", "Access control enabled").Values({"true", "false"});
  cmd.AddFlag(&flags.weekdays, "weekdays", "w", "Access time weekdays (comma-separated)")
      .Values({"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"});
  cmd.AddFlag(&flags.startTime, "start-time", "s", "Access time rule start time");
  cmd.AddFlag(&flags.endTime, "end-time", "e", "Access time rule end time");
  cmd.AddFlag(&flags.limitType, "limit-type", "t", "Traffic rule limit type")
      .Values({"unlimited", "quota-based", "metered"});
  cmd.AddFlag(&flags.period, "period", "", "Traffic rule period");
  cmd.AddFlag(&flags.periodUnit, "period-unit", "", "Traffic rule period unit")
      .Values({"day", "month", "year"});
  cmd.AddFlag(&flags.value, "value", "", "Traffic rule value");
  cmd.AddFlag(&flags.valueUnit, "value-unit", "", "Traffic rule value unit").Values({"mb", "gb"});
  cmd.AddFlagGroup([&flags] { return ValidateAccessControl(flags); }, kAccessRuleNotes);
}

MaybeError ValidateAccessControl(const AccessControlFlags& flags) {
  if (!flags.enabled.empty() && !OneOf(flags.enabled, {"true", "false"})) {
    return Fail("invalid enable mode '" + flags.enabled + "'. Must be one of: 'true', 'false'");
  }
  if (!flags.limitType.empty() &&
      !OneOf(flags.limitType, {"unlimited", "quota-based", "metered"})) {
    return Fail("invalid limit type '" + flags.limitType +
                "'. Must be one of: 'unlimited', 'quota-based', 'metered'");
  }
  if (!flags.weekdays.empty()) {
    std::string_view unknown;
    // The piece is noted before the lookup, so that the message can name the one that failed. Case
    // counts here: "Monday" is not in the map.
    const bool known = EveryPiece(flags.weekdays, ',', [&](std::string_view day) {
      unknown = day;
      return weekdayMap.contains(day);
    });
    if (!known) {
      // The message has long listed 'thurday'; the accepted word is still "thursday".
      return Fail("invalid weekday '" + std::string(unknown) +
                  "'. Must be one of: 'monday', 'tuesday', 'wednesday', 'thurday', 'friday', "
                  "'saturday', 'sunday'");
    }
  }
  if (!flags.periodUnit.empty() && !OneOf(flags.periodUnit, {"day", "month", "year"})) {
    return Fail("invalid period unit '" + flags.periodUnit +
                "'. Must be one of: 'day', 'month', 'year'");
  }
  // One filled time is enough to have both checked. An empty text fails ParseClockTime, so a start
  // without an end is refused, while two empty ones skip the block.
  if (!flags.startTime.empty() || !flags.endTime.empty()) {
    const auto start = ParseClockTime(flags.startTime);
    if (!start) {
      return Fail(
          "invalid clock period start time format. Please use HH:MM:SS (00:00:00-23:59:59)");
    }
    const auto end = ParseClockTime(flags.endTime);
    if (!end) {
      return Fail("invalid clock period end time format. Please use HH:MM:SS (00:00:00-23:59:59)");
    }
    // Equal times pass. A range across midnight does not: 22:00:00 to 06:00:00 compares 79200 with
    // 21600.
    if (*start > *end) {
      return Fail("invalid start/end time format. Start time cannot be later than end time");
    }
  }
  if (flags.value < 0) return Fail("invalid value. Must be a positive integer");
  if (!flags.valueUnit.empty() && !OneOf(flags.valueUnit, {"mb", "gb"})) {
    return Fail("invalid value unit '" + flags.valueUnit + "'. Must be one of: 'mb', 'gb'");
  }
  return {};
}

AccessControlRule BuildAccessControl(const AccessControlFlags& flags) {
  AccessControlRule rule;
  // Only the exact text "true" switches the rule on; an empty field leaves it off.
  rule.set_enabled(flags.enabled == "true");
  auto* time = rule.mutable_time_rule();
  // Seven entries are added whatever the text, since the position tells the day:
  // "monday,wednesday" gives true, false, true and four times false.
  for (bool allowed : ConvertWeekdaysToBoolArray(flags.weekdays)) time->add_weekdays(allowed);
  time->set_start_time(flags.startTime);
  time->set_end_time(flags.endTime);
  auto* traffic = rule.mutable_traffic_rule();
  traffic->set_limit_type(flags.limitType);
  traffic->set_period_length(flags.period);
  traffic->set_period_unit(flags.periodUnit);
  traffic->set_traffic_limit(flags.value);
  traffic->set_traffic_limit_unit(flags.valueUnit);
  return rule;
}

std::array<bool, 7> ConvertWeekdaysToBoolArray(std::string_view text) {
  std::array<bool, 7> days{};
  EveryPiece(text, ',', [&](std::string_view piece) {
    if (auto day = weekdayMap.find(LowerAscii(TrimSpace(piece))); day != weekdayMap.end()) {
      days[day->second] = true;
    }
    // Returning true keeps the walk going past a name that was not found. A repeated day merely
    // sets its element again.
    return true;
  });
  return days;
}

std::optional<ClockTime> ParseClockTime(std::string_view text) {
  // The second character decides the width of the hour: "9:05:00" has a colon there and gives one
  // digit, "09:05:00" gives two. The size test guards the access to text[1].
  auto hour = TakeDigits(text, text.size() > 1 && IsDigit(text[1]) ? 2 : 1);
  if (!hour || *hour > 23 || !TakeChar(text, ':')) return std::nullopt;
  auto minute = TakeDigits(text, 2);
  if (!minute || *minute > 59 || !TakeChar(text, ':')) return std::nullopt;
  auto second = TakeDigits(text, 2);
  if (!second || *second > 59) return std::nullopt;
  // 23:59:59 becomes 82800 + 3540 + 59 = 86399.
  ClockTime time{*hour * 3600 + *minute * 60 + *second, ""};
  if (text.empty()) return time;
  if (text.front() != '.' && text.front() != ',') return std::nullopt;
  text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
  }
  // Without trailing zeros, comparing the digits as text agrees with their numeric order: "50" and
  // "5" are equal, and "25" sorts before "5". For all zeros find_last_not_of returns npos, and
  // npos + 1 wraps to 0, which leaves the fraction empty, as if none had been given.
  time.fraction = std::string(text.substr(0, text.find_last_not_of('0') + 1));
  return time;
}

}  // namespace redidore
