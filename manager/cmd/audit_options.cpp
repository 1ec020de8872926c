#include "manager/cmd/audit_options.h"

#include <array>

#include "manager/cmd/output.h"
#include "utils/slice.h"
#include "utils/strings.h"
#include "utils/utf8.h"

namespace redidore {

namespace {

// The chosen word is sent to the manager as typed. The usage and error texts repeat these words by
// hand and must be changed along with them.
constexpr std::array<std::string_view, 4> kTimespans = {"threeDay", "oneWeek", "oneMonth",
                                                        "selfDefine"};
// `all` is checked like any other word and is the default of the list flags, so "all,high" passes
// as well.
constexpr std::array<std::string_view, 5> kUserTypes = {"all", "networkAdmin", "serviceAdmin",
                                                        "shortTermUser", "regularUser"};
constexpr std::array<std::string_view, 7> kEventTypes = {"all",
                                                         "authentication",
                                                         "networkManagement",
                                                         "userManagement",
                                                         "serviceManagement",
                                                         "configManagement",
                                                         "serviceAccess"};
constexpr std::array<std::string_view, 5> kRiskLevels = {"all", "high", "mid", "low", "normal"};

// Checks every comma-separated piece of `list`, trimmed; empty pieces are skipped. The message
// quotes the first unknown piece in place of its %s.
template <size_t N>
MaybeError CheckWords(std::string_view list, const std::array<std::string_view, N>& words,
                      std::string_view before, std::string_view after) {
  // Overwritten for each piece, so it holds the bad piece only if the walk stops at the first
  // false. For the risk levels "high, severe", "high" passes, then " severe" is trimmed to
  // "severe", fails and is quoted.
  std::string_view unknown;
  const bool known = EveryPiece(list, ',', [&](std::string_view piece) {
    unknown = TrimSpace(piece);
    return unknown.empty() || OneOf(unknown, words);
  });
  if (known) return {};
  return Fail(std::string(before) + std::string(unknown) + std::string(after));
}

// The words a flag accepts, offered by shell completion.
template <size_t N>
std::vector<std::string> Words(const std::array<std::string_view, N>& words) {
  return {words.begin(), words.end()};
}

// What the manual page says under every command with the time flags.
constexpr const char* kAuditTimeNotes =
    "--start-time and --end-time are Unix times in seconds (1796083200 is 2026-12-01 00:00:00 "
    "UTC), and count only with --timespan selfDefine, which needs both; with any other time span "
    "they are ignored.";

// Registers the flags without a check, because its two callers attach different ones: the time
// check alone, or the filter check, which starts with the time check.
void AddTimeFlags(Command& cmd, auditTimeFlags& flags, std::string timespanUsage) {
  cmd.AddFlag(&flags.timespan, "timespan", "t", std::move(timespanUsage)).Values(Words(kTimespans));
  cmd.AddFlag(&flags.startTime, "start-time", "s", "Start time in unix timestamp");
  cmd.AddFlag(&flags.endTime, "end-time", "e", "End time in unix timestamp");
}

void AddFilterFlags(Command& cmd, auditFilterFlags& flags) {
  cmd.AddFlag(&flags.username, "username", "", "filter username").Names("user");
  cmd.AddFlag(&flags.userTypes, "user-type", "",
              "filter user type, choose from 'networkAdmin', 'serviceAdmin', 'shortTermUser', "
              "'regularUser', separate by comma")
      .Values(Words(kUserTypes));
  cmd.AddFlag(&flags.eventTypes, "event-type", "",
              "filter event type, choose from 'authentication', 'networkManagement', "
              "'userManagement', 'serviceManagement', 'configManagement', 'serviceAccess', "
              "separate by comma")
      .Values(Words(kEventTypes));
  cmd.AddFlag(&flags.riskLevels, "risk-level", "",
              "filter risk level, choose from 'high', 'mid', 'low', 'normal', separate by comma")
      .Values(Words(kRiskLevels));
}

}  // namespace

void AddAuditTimeFlags(Command& cmd, auditTimeFlags& flags, std::string timespanUsage) {
  AddTimeFlags(cmd, flags, std::move(timespanUsage));
  cmd.AddFlagGroup(
      [&flags]() -> MaybeError {
        if (auto err = validateAuditTimeRange(flags)) return err;
        WarnIfTimesIgnored(flags);
        return {};
      },
      kAuditTimeNotes);
}

void AddAuditQueryFlags(Command& cmd, auditFilterFlags& filters, auditTimeFlags& time,
                        std::string timespanUsage) {
  AddFilterFlags(cmd, filters);
  AddTimeFlags(cmd, time, std::move(timespanUsage));
  // One group covers both structs; adding the time check as a second group would repeat its
  // warning.
  cmd.AddFlagGroup([&filters, &time] { return validateAuditFilters(time, filters); },
                   kAuditTimeNotes);
}

MaybeError validateAuditTimeRange(const auditTimeFlags& time) {
  if (!OneOf(time.timespan, kTimespans)) {
    return Fail("invalid time span '" + time.timespan +
                "'. Must be one of: 'threeDay', 'oneWeek', 'oneMonth', 'selfDefine'");
  }
  const bool selfDefine = time.timespan == "selfDefine";
  if (selfDefine && (time.startTime == 0 || time.endTime == 0)) {
    return Fail("time span is self-define. Must set start & end time");
  }
  return {};
}

void WarnIfTimesIgnored(const auditTimeFlags& time) {
  if (time.timespan != "selfDefine" && time.startTime != 0 && time.endTime != 0) {
    Print(
        "You've set a start time and end time, but did NOT set a timespan\n\t\t\t\tPlease set "
        "timespan to 'selfDefine' or the start/end time will be ignored.\n");
  }
}

MaybeError validateAuditFilters(const auditTimeFlags& time, const auditFilterFlags& filters) {
  if (auto err = validateAuditTimeRange(time)) return err;
  WarnIfTimesIgnored(time);
  if (auto err = CheckWords(filters.userTypes, kUserTypes, "invalid user type '",
                            "'. Must be one of: 'networkAdmin', 'serviceAdmin', "
                            "'shortTermUser', 'regularUser'")) {
    return err;
  }
  if (auto err = CheckWords(filters.eventTypes, kEventTypes, "invalid event type '",
                            "'. Must be one of:'authentication', 'networkManagement', "
                            "'userManagement', 'serviceManagement', 'configManagement', "
                            "'serviceAccess'")) {
    return err;
  }
  return CheckWords(filters.riskLevels, kRiskLevels, "invalid risk level '",
                    "'. Must be one of:'high', 'mid', 'low', 'normal'");
}

Audit::TimeRangeRequest buildAuditTimeRange(const auditTimeFlags& time) {
  Audit::TimeRangeRequest range;
  range.set_type(time.timespan);
  // Depends on the times, not on the span word: the range holds either two entries, start then
  // end, or none. With "oneWeek" and both times set they are still sent; with a start time alone
  // the range stays empty.
  if (time.startTime != 0 && time.endTime != 0) {
    range.add_range(time.startTime);
    range.add_range(time.endTime);
  }
  return range;
}

void AddAuditLogQueryFlags(Command& cmd, auditLogQuery& query) {
  AddPageFlags(cmd, query.paging, "page number", "logs per page");
  cmd.AddFlag(&query.templateID, "template-id", "i", "filter using existing template ID")
      .Names("template");
  AddAuditQueryFlags(cmd, query.filters, query.time);
}

}  // namespace redidore
