/*
 * Builds the `time-trend` command, which asks the manager for the report's time trend over the
 * given range and prints it through the shared trend printer. The reply holds an overall and an
 * alarm series, each shown as a table of dates and values.
 */
#include "manager/cmd/audit_options.h"
#include "manager/cmd/audit_print.h"
#include "manager/cmd/commands.h"

namespace redidore {

namespace {

struct getAuditTimeTrendFlags : auditTimeFlags {};

MaybeError runGetAuditTimeTrend(const getAuditTimeTrendFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  auto reply = manager->Call(&Stub::AuditGetReportTimeTrend, buildAuditTimeRange(flags),
                             "failed to get audit time trend: %v");
  // Must come before the reply is read, as a failed call has no reply to print.
  if (!reply) return reply.error();
  PrintAuditTrends(*reply, "time");
  return {};
}

}  // namespace

std::unique_ptr<Command> newGetAuditTimeTrendCmd() {
  auto flags = std::make_shared<getAuditTimeTrendFlags>();
  auto cmd = std::make_unique<Command>(
      "time-trend", "Get audit time trend",
      "Get log audit time trend based on given time range. \n\t\tDefault timespan is three "
      "days, start/end time should be unix timestamp");
  AddAuditTimeFlags(*cmd, *flags);
  cmd->run = [flags] { return runGetAuditTimeTrend(*flags); };
  return cmd;
}

}  // namespace redidore
