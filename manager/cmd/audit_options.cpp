#include "manager/cmd/audit_options.h"

#include <algorithm>
#include <array>

#include "manager/cmd/output.h"
#include "utils/utf8.h"

namespace redidore {

namespace {

constexpr std::array<std::string_view, 4> kTimespans = {"threeDay", "oneWeek", "oneMonth",
                                                        "selfDefine"};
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

template <size_t N>
bool OneOf(std::string_view word, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Checks every comma-separated piece of `list`, trimmed; empty pieces are skipped. The message
// quotes the first unknown piece in place of its %s.
template <size_t N>
MaybeError CheckWords(std::string_view list, const std::array<std::string_view, N>& words,
                      std::string_view before, std::string_view after) {
  for (;;) {
    const size_t comma = list.find(',');
    const std::string_view word = TrimSpace(list.substr(0, comma));
    if (!word.empty() && !OneOf(word, words)) {
      return Fail(std::string(before) + std::string(word) + std::string(after));
    }
    if (comma == std::string_view::npos) return {};
    list.remove_prefix(comma + 1);
  }
}

// The words a flag accepts, offered by shell completion.
template <size_t N>
std::vector<std::string> Words(const std::array<std::string_view, N>& words) {
  return {words.begin(), words.end()};
}

}  // namespace

void AddAuditTimeFlags(Command& cmd, auditTimeFlags& flags, std::string timespanUsage) {
  cmd.AddFlag(&flags.timespan, "timespan", "t", std::move(timespanUsage)).Values(Words(kTimespans));
  cmd.AddFlag(&flags.startTime, "start-time", "s", "Start time in unix timestamp");
  cmd.AddFlag(&flags.endTime, "end-time", "e", "End time in unix timestamp");
}

void AddAuditFilterFlags(Command& cmd, auditFilterFlags& flags) {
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

MaybeError validateAuditTimeRange(const auditTimeFlags& time) {
  if (!OneOf(time.timespan, kTimespans)) {
    return Fail("invalid time span '" + time.timespan +
                "'. Must be one of: 'threeDay', 'oneWeek', 'oneMonth', 'selfDefine'");
  }
  const bool selfDefine = time.timespan == "selfDefine";
  if (selfDefine && (time.startTime == 0 || time.endTime == 0)) {
    return Fail("time span is self-define. Must set start & end time");
  }
  if (!selfDefine && time.startTime != 0 && time.endTime != 0) {
    Print(
        "You've set a start time and end time, but did NOT set a timespan\n\t\t\t\tPlease set "
        "timespan to 'selfDefine' or the start/end time will be ignored.\n");
  }
  return {};
}

MaybeError validateAuditFilters(const auditTimeFlags& time, const auditFilterFlags& filters) {
  if (auto err = validateAuditTimeRange(time)) return err;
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
  if (time.startTime != 0 && time.endTime != 0) {
    range.add_range(time.startTime);
    range.add_range(time.endTime);
  }
  return range;
}

std::string Percent(float share) {
  const float product = share * 100.0f;
  return Sprintf("%.2f%%", static_cast<double>(product));
}

void PrintAuditTrends(const Audit::TrendsResponse& reply, std::string_view word) {
  const auto table = [](const auto& trend) {
    TableWriter writer;
    writer.Write("DATE\tVALUE\n----\t-----\n");
    for (const auto& point : trend) writer.Row(point.date(), point.value());
    writer.Flush();
  };
  Print("\nAll " + std::string(word) + " trends: \n\n");
  table(reply.all());
  Print("\nAlarm " + std::string(word) + " trends: \n\n");
  table(reply.alarm());
}

void AddAuditLogQueryFlags(Command& cmd, auditLogQuery& query) {
  AddPageFlags(cmd, query.paging, "page number", "logs per page");
  cmd.AddFlag(&query.templateID, "template-id", "i", "filter using existing template ID")
      .Names("template");
  AddAuditFilterFlags(cmd, query.filters);
  AddAuditTimeFlags(cmd, query.time);
}

Result<Audit::ListFilterRequest> buildAuditLogRequest(const Manager& manager,
                                                      const auditLogQuery& query,
                                                      bool fullListFailure) {
  Audit::ListFilterRequest request;
  request.set_page(query.paging.page);
  request.set_page_size(query.paging.pageSize);
  if (query.templateID.empty()) {
    SetAuditFilters(request, query.filters, query.time);
    return request;
  }

  auto list = manager.Try(&Stub::AuditGetTemplateList, manager::Empty());
  if (!list) {
    return Error{"failed to get audit log template of id " + query.templateID + ": " +
                 (fullListFailure ? list.error().Full() : list.error().Short())};
  }
  const auto& templates = list->templates();
  const auto chosen = std::find_if(templates.begin(), templates.end(),
                                   [&](const auto& t) { return t.audit_id() == query.templateID; });
  if (chosen == templates.end()) {
    return Error{"no template matching given id " + query.templateID + " found, please retry"};
  }
  // A template without a time range reads as one with an empty span word and no range.
  request.set_username(chosen->username());
  *request.mutable_user_types() = chosen->user_types();
  *request.mutable_event_types() = chosen->event_types();
  *request.mutable_risk_levels() = chosen->risk_levels();
  auto* range = request.mutable_time_range();
  const auto& saved = chosen->time_range();
  range->set_type(saved.type().empty() ? "threeDay" : saved.type());
  *range->mutable_range() = saved.range();
  return request;
}

}  // namespace redidore
