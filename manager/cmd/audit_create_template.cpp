/*
 * Stores a named set of audit filters and a time span as a template on the manager. Two calls are
 * made in order: the first asks whether the name is free, and only if it succeeds does the second
 * send the template.
 */
#include <string>

#include "manager/cmd/audit_options.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"

namespace redidore {

namespace {

struct auditCreateTemplateFlags {
  std::string templateName;
  auditFilterFlags filters;
  auditTimeFlags time;
};

MaybeError runAuditCreateTemplate(const auditCreateTemplateFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  // Any failure of the check means the name is taken.
  Audit::TemplateName name;
  name.set_name(flags.templateName);
  // The reply itself is not needed, so checked lives only inside this if statement; a failure
  // returns before any template data is built.
  if (auto checked = manager->Call(&Stub::AuditCheckTemplateName, name,
                                   "cannot create template because name is duplicate: %v");
      !checked) {
    return checked.error();
  }

  Audit::TemplateData request;
  request.set_audit_name(flags.templateName);
  // Fills in the filter and time fields from the two flag groups that AddAuditQueryFlags registers
  // below; the name is set separately.
  SetAuditFilters(request, flags.filters, flags.time);
  auto created = manager->Call(&Stub::AuditCreateTemplate, request, "template creation failed: %v");
  if (!created) return created.error();
  Print("Successfully created new template named '" + flags.templateName + "'\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newAuditCreateTemplateCmd() {
  auto flags = std::make_shared<auditCreateTemplateFlags>();
  auto cmd = std::make_unique<Command>(
      "create-template", "Create audit template",
      "Create a new template by specifying a name. The name must be unique.");
  cmd->AddFlag(&flags->templateName, "name", "n",
               "(Required) template name for new audit template creation")
      .Required();
  AddAuditQueryFlags(*cmd, flags->filters, flags->time,
                     "Timespan type. Could choose 'oneWeek', 'oneMonth' or 'selfDefine'");
  cmd->run = [flags] { return runAuditCreateTemplate(*flags); };
  return cmd;
}

}  // namespace redidore
