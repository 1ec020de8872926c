/*
 * Builds the `risk-level-distribution` command, which prints the shares of four risk levels over a
 * time range as percentages. The flags are turned into a range for the manager's call, and each
 * share of the reply goes through Percent before it is put in the line.
 */
#include "manager/cmd/audit_options.h"
#include "manager/cmd/audit_print.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"

namespace redidore {

namespace {

struct getAuditRiskLevelDistributionFlags : auditTimeFlags {};

MaybeError runGetAuditRiskLevelDistribution(const getAuditRiskLevelDistributionFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  auto reply = manager->Call(&Stub::AuditGetRiskLevelDistribution, buildAuditTimeRange(flags),
                             "failed to get audit risk level distribution: %v");
  if (!reply) return reply.error();
  // One plain line: its tabs are not table cells.
  Print("\nRisk Level Distribution Percentages: \n");
  // The shares are fractions of 1: 0.125 is shown as "12.50%". Each value is rounded by itself, so
  // the four need not add up to exactly 100.00%.
  Print("HIGH: " + Percent(reply->high()) + "\tMEDIUM: " + Percent(reply->mid()) +
        "\tLOW: " + Percent(reply->low()) + "\tNORMAL: " + Percent(reply->normal()) + "\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newGetAuditRiskLevelDistributionCmd() {
  auto flags = std::make_shared<getAuditRiskLevelDistributionFlags>();
  auto cmd = std::make_unique<Command>(
      "risk-level-distribution", "Get audit risk level distribution",
      "Get log audit risk level distribution based on given time range. \n\t\tDefault timespan "
      "is three days, start/end time should be unix timestamp");
  AddAuditTimeFlags(*cmd, *flags);
  cmd->run = [flags] { return runGetAuditRiskLevelDistribution(*flags); };
  return cmd;
}

}  // namespace redidore
