/*
 * Builds the `update-template` command, which overwrites a saved audit template chosen by its ID.
 * The run function makes two calls in order: a check of the new name, then the update itself,
 * which is sent only if the check succeeds. Filters and time range go through the same
 * SetAuditFilters as those of a log query, so both are encoded alike.
 */
#include <string>

#include "manager/cmd/audit_options.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"

namespace redidore {

namespace {

struct auditUpdateTemplateFlags {
  std::string templateID;
  std::string templateName;
  auditFilterFlags filters;
  auditTimeFlags time;
};

MaybeError runAuditUpdateTemplate(const auditUpdateTemplateFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  // The check sends the name alone: any failure means the name is taken.
  Audit::TemplateName name;
  name.set_name(flags.templateName);
  // `checked` lives only inside this `if`: the reply's content is not used, only whether the call
  // succeeded.
  if (auto checked = manager->Call(&Stub::AuditCheckTemplateName, name,
                                   "cannot update template because name is duplicate: %v");
      !checked) {
    return checked.error();
  }

  // Every field is sent: flags not given replace the template's values with their defaults.
  Audit::TemplateData request;
  // The ID says which template to change; the name sent with it is the new one.
  request.set_audit_id(flags.templateID);
  request.set_audit_name(flags.templateName);
  request.set_audit_type("selfDefine");
  // With only the ID and name given, this sends an empty user name, "all" for each of the three
  // lists and "threeDay" with no times.
  SetAuditFilters(request, flags.filters, flags.time);
  auto updated = manager->Call(&Stub::AuditUpdateTemplate, request, "template update failed: %v");
  if (!updated) return updated.error();
  Print("Successfully updated template named '" + flags.templateName + "'\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newAuditUpdateTemplateCmd() {
  auto flags = std::make_shared<auditUpdateTemplateFlags>();
  auto cmd = std::make_unique<Command>(
      "update-template", "Update audit template",
      "Update existing template based on its ID. The updated name must be unique.");
  cmd->AddFlag(&flags->templateID, "id", "", "(Required) template id for to be updated")
      .Required()
      .Names("template");
  cmd->AddFlag(&flags->templateName, "name", "n", "(Required) template name to be updated")
      .Required();
  AddAuditQueryFlags(*cmd, flags->filters, flags->time);
  cmd->notes =
      "Replaces every filter of the template with what is given: a filter flag left out is set "
      "back to its default (all user types, event types and risk levels, any user, a time span "
      "of three days).";
  cmd->run = [flags] { return runAuditUpdateTemplate(*flags); };
  return cmd;
}

}  // namespace redidore
