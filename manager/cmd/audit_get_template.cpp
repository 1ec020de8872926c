/*
 * Builds the `templates` command, which lists the saved audit templates as a table. It takes no
 * flags: the run function loads the login, asks the manager for the list and writes one row per
 * template.
 */
#include <string>

#include "manager/cmd/audit_options.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"
#include "manager/cmd/table.h"

namespace redidore {

namespace {

MaybeError runGetAuditTemplates() {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  // Lookup of a name before `::` ignores variables, so `manager::Empty` is found despite the local
  // variable `manager`.
  auto reply = manager->Call(&Stub::AuditGetTemplateList, manager::Empty(),
                             "failed to get audit templates: %v");
  if (!reply) return reply.error();

  Print("\nAudit templates: \n\n");
  PrintTable([&](TableWriter& table) {
    // Seven headings, matched by position to the seven cells of each row; a new column must be
    // added to both heading lines and to the row.
    table.Write("ID\tTEMPLATE NAME\tUSER\tUSER TYPES\tEVENT TYPES\tRISK LEVELS\tTIME RANGE\n");
    table.Write("--\t-------------\t----\t----------\t-----------\t-----------\t----------\n");
    for (const auto& t : reply->templates()) {
      // A template without a time range shows as one with an empty span word.
      const std::string& span = t.time_range().type();
      table.TabbedRow(t.audit_id(), t.audit_name(), t.username(), t.user_types(), t.event_types(),
                      t.risk_levels(), span.empty() ? "threeDays" : std::string_view(span));
    }
  });
  return {};
}

}  // namespace

std::unique_ptr<Command> newGetAuditTemplatesCmd() {
  auto cmd = std::make_unique<Command>(
      "templates", "Get audit templates",
      "Get all log audit templates. \n\t\tThe user can then choose a template based on its name");
  cmd->run = [] { return runGetAuditTemplates(); };
  return cmd;
}

}  // namespace redidore
