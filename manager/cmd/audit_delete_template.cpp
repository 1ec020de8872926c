/*
 * Deletes an audit template by its identifier with one call to the manager. The command requires a
 * login and reports success only once the manager has accepted the deletion.
 */
#include <string>

#include "manager/cmd/audit_options.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"

namespace redidore {

namespace {

// The identifier stays text from the flag to the request, so it is neither parsed nor
// range-checked on the way.
struct auditDeleteTemplateFlags {
  std::string id;
};

// Any identifier is sent, the system defaults' included: refusing is the manager's part.
MaybeError runAuditDeleteTemplate(const auditDeleteTemplateFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  Audit::TemplateName request;
  // Only the id of the message is set; its name field stays empty, as the template is chosen by
  // identifier alone.
  request.set_id(flags.id);
  auto deleted =
      manager->Call(&Stub::AuditDeleteTemplate, request, "failed to delete template: %v");
  if (!deleted) return deleted.error();
  Print("Successfully deleted template id " + flags.id + "\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newAuditDeleteTemplateCmd() {
  auto flags = std::make_shared<auditDeleteTemplateFlags>();
  auto cmd = std::make_unique<Command>("delete-template", "Delete template",
                                       "Delete template based on template ID. System default "
                                       "template (id 10001~10015) cannot be deleted.");
  cmd->AddFlag(&flags->id, "id", "i", "template ID to delete").Required().Names("template");
  cmd->run = [flags] { return runAuditDeleteTemplate(*flags); };
  return cmd;
}

}  // namespace redidore
