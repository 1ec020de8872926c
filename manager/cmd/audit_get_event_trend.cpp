/*
 * Builds the `event-trend` command: the time flags become a range, the manager answers with
 * trends, and the shared trend printer shows them as two tables. A failed login or call ends the
 * run with its error before any table is printed.
 */
#include "manager/cmd/audit_options.h"
#include "manager/cmd/audit_print.h"
#include "manager/cmd/commands.h"

namespace redidore {

namespace {

struct getAuditEventTrendFlags : auditTimeFlags {};

MaybeError runGetAuditEventTrend(const getAuditEventTrendFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  auto reply = manager->Call(&Stub::AuditGetEventTrend, buildAuditTimeRange(flags),
                             "failed to get audit event trend: %v");
  if (!reply) return reply.error();
  // The word only fills in the two titles, here "All event trends" and "Alarm event trends".
  PrintAuditTrends(*reply, "event");
  return {};
}

}  // namespace

std::unique_ptr<Command> newGetAuditEventTrendCmd() {
  auto flags = std::make_shared<getAuditEventTrendFlags>();
  auto cmd = std::make_unique<Command>(
      "event-trend", "Get audit event trend",
      "Get log audit event trend based on given time range. \n\t\tDefault timespan is three "
      "days, start/end time should be unix timestamp");
  AddAuditTimeFlags(*cmd, *flags);
  cmd->run = [flags] { return runGetAuditEventTrend(*flags); };
  return cmd;
}

}  // namespace redidore
