/*
 * Builds the `top-user` command, which lists users with their event numbers for a time range. The
 * parsed time flags become the range of a single manager call, and its entries are written
 * straight to a table, with no sorting or counting here.
 */
#include "manager/cmd/audit_options.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"
#include "manager/cmd/table.h"

namespace redidore {

namespace {

struct getAuditTopUserFlags : auditTimeFlags {};

MaybeError runGetAuditTopUser(const getAuditTopUserFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  auto reply = manager->Call(&Stub::AuditGetTopUser, buildAuditTimeRange(flags),
                             "failed to get audit top users: %v");
  if (!reply) return reply.error();
  // Every entry, in the manager's order, whatever the title says.
  Print("\nTop 10 Users by Alerts: \n\n");
  PrintTable([&](TableWriter& table) {
    // One write for the heading and its underline, made before the loop, so an empty reply still
    // gives a table with headings.
    table.Write("USERNAME\tEVENT NUM\n--------\t----------\n");
    for (const auto& user : reply->data()) table.Row(user.audit_name(), user.value());
  });
  return {};
}

}  // namespace

std::unique_ptr<Command> newGetAuditTopUserCmd() {
  auto flags = std::make_shared<getAuditTopUserFlags>();
  auto cmd = std::make_unique<Command>(
      "top-user", "Get audit top user",
      "Get log audit top user (most events) based on given time range. \n\t\tDefault timespan "
      "is three days, start/end time should be unix timestamp");
  AddAuditTimeFlags(*cmd, *flags);
  cmd->run = [flags] { return runGetAuditTopUser(*flags); };
  return cmd;
}

}  // namespace redidore
