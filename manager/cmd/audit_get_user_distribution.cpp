#include "manager/cmd/audit_options.h"
#include "manager/cmd/audit_print.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"
#include "manager/cmd/table.h"

namespace redidore {

namespace {

struct getAuditUserDistributionFlags : auditTimeFlags {};

// Five shares under four headings: the system's own share stands last, without a heading. An
// absent part reads as all shares 0.
void PrintUserShares(const Audit::UserDistributionsResponse::UserDistribution& shares) {
  PrintTable([&](TableWriter& table) {
    table.Write("PRIVILEGED ADMIN\tNODE ADMIN\tREGULAR USER\tTEMP USER\n");
    table.Write("----------------\t----------\t------------\t---------\n");
    table.Row(Percent(shares.network_admin()), Percent(shares.service_admin()),
              Percent(shares.regular_user()), Percent(shares.short_term_user()),
              Percent(shares.system()));
  });
}

MaybeError runGetAuditUserDistribution(const getAuditUserDistributionFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  auto reply = manager->Call(&Stub::AuditGetUserDistribution, buildAuditTimeRange(flags),
                             "failed to get audit user distribution: %v");
  if (!reply) return reply.error();
  Print("\nAll Event User Distribution Percentages: \n\n");
  PrintUserShares(reply->all());
  Print("\nAlarm Event User Distribution Percentages: \n\n");
  PrintUserShares(reply->alarm());
  return {};
}

}  // namespace

std::unique_ptr<Command> newGetAuditUserDistributionCmd() {
  auto flags = std::make_shared<getAuditUserDistributionFlags>();
  auto cmd = std::make_unique<Command>(
      "user-distribution", "Get audit user distribution",
      "Get log audit user distribution based on given time range. \n\t\tDefault timespan is "
      "three days, start/end time should be unix timestamp");
  AddAuditTimeFlags(*cmd, *flags);
  cmd->run = [flags] { return runGetAuditUserDistribution(*flags); };
  return cmd;
}

}  // namespace redidore
