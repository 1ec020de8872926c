#pragma once

#include <cstdint>
#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/command.h"
#include "manager/cmd/page.h"
#include "utils/error.h"
#include "utils/slice.h"

namespace redidore {

using Audit = manager::WebManager::Audit;

// The time range of an audit query: a span word, and a start and end time (Unix timestamps) that
// count as set when not 0.
struct auditTimeFlags {
  std::string timespan = "threeDay";
  int64_t startTime = 0;
  int64_t endTime = 0;
};

// The record filters of an audit query; the lists are comma-separated words.
struct auditFilterFlags {
  std::string username;
  std::string userTypes = "all";
  std::string eventTypes = "all";
  std::string riskLevels = "all";
};

inline constexpr const char* kTimespanUsage =
    "Timespan type. Default to three days, could choose 'oneWeek', 'oneMonth' or 'selfDefine'";

// Adds --timespan/-t, --start-time/-s and --end-time/-e, checked by validateAuditTimeRange and
// warned of by WarnIfTimesIgnored, with their note in the manual page.
void AddAuditTimeFlags(Command& cmd, auditTimeFlags& flags,
                       std::string timespanUsage = kTimespanUsage);
// Adds --username, --user-type, --event-type and --risk-level, then the time flags, all checked
// by validateAuditFilters, with the time flags' note in the manual page.
void AddAuditQueryFlags(Command& cmd, auditFilterFlags& filters, auditTimeFlags& time,
                        std::string timespanUsage = kTimespanUsage);

// Checks the span word and that "selfDefine" has both times. Both times with another word pass
// (see WarnIfTimesIgnored).
MaybeError validateAuditTimeRange(const auditTimeFlags& time);
// Warns on standard output that the service will ignore the two times when both are set with a
// span word other than "selfDefine".
void WarnIfTimesIgnored(const auditTimeFlags& time);
// The time range check and its warning, then each list's words (trimmed, empty pieces skipped):
// user types, event types, risk levels. The first bad word fails.
MaybeError validateAuditFilters(const auditTimeFlags& time, const auditFilterFlags& filters);

// The span word as typed, with the two times when both are set.
Audit::TimeRangeRequest buildAuditTimeRange(const auditTimeFlags& time);

// Sets the filters and the time range of a log query or a template: the user name as typed, the
// lists split at commas (pieces untrimmed, empty ones dropped).
template <typename Request>
void SetAuditFilters(Request& request, const auditFilterFlags& filters,
                     const auditTimeFlags& time) {
  request.set_username(filters.username);
  AddSplit(request.mutable_user_types(), filters.userTypes);
  AddSplit(request.mutable_event_types(), filters.eventTypes);
  AddSplit(request.mutable_risk_levels(), filters.riskLevels);
  *request.mutable_time_range() = buildAuditTimeRange(time);
}

// The selection of `log` and `export-log`: a page, and either a template's filters or the flags'.
struct auditLogQuery {
  PageFlags paging;
  std::string templateID;
  auditFilterFlags filters;
  auditTimeFlags time;
};

// Adds --page, --page-size and --template-id, then the query flags (AddAuditQueryFlags).
void AddAuditLogQueryFlags(Command& cmd, auditLogQuery& query);

}  // namespace redidore
