#include "manager/cmd/audit_options.h"
#include "manager/cmd/audit_print.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"
#include "manager/cmd/table.h"

namespace redidore {

namespace {

// Has only the inherited time fields, so it can go directly to AddAuditTimeFlags and
// buildAuditTimeRange.
struct getAuditEventDistributionFlags : auditTimeFlags {};

// An absent part reads as all shares 0.
void PrintEventShares(const Audit::EventDistributionsResponse::EventDistribution& shares) {
  PrintTable([&](TableWriter& table) {
    table.Write(
        "AUTHENTICATION\tNETWORK MANAGEMENT\tUSER MANAGEMENT\tSERVER MANAGEMENT\tCONFIG "
        "MANAGEMENT\tSERVER ACCESS\n");
    table.Write(
        "--------------\t------------------\t---------------\t-----------------\t---------------"
        "--\t-------------\n");
    table.TabbedRow(Percent(shares.authentication()), Percent(shares.network_management()),
                    Percent(shares.user_management()), Percent(shares.service_management()),
                    Percent(shares.config_management()), Percent(shares.service_access()));
  });
}

MaybeError runGetAuditEventDistribution(const getAuditEventDistributionFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  auto reply = manager->Call(&Stub::AuditGetEventDistribution, buildAuditTimeRange(flags),
                             "failed to get audit event distribution: %v");
  if (!reply) return reply.error();
  Print("\nAll Events Percentages: \n\n");
  PrintEventShares(reply->all());
  Print("\nAlarm Events Percentages: \n\n");
  PrintEventShares(reply->alarm());
  return {};
}

}  // namespace

std::unique_ptr<Command> newGetAuditEventDistributionCmd() {
  auto flags = std::make_shared<getAuditEventDistributionFlags>();
  auto cmd = std::make_unique<Command>(
      "event-distribution", "Get audit event distribution",
      "Get log audit Distribution based on given time range. \n\t\tDefault timespan is three "
      "days, start/end time should be unix timestamp");
  AddAuditTimeFlags(*cmd, *flags);
  // The command runs after this function has returned, so the lambda holds its own reference to
  // the flags.
  cmd->run = [flags] { return runGetAuditEventDistribution(*flags); };
  return cmd;
}

}  // namespace redidore
