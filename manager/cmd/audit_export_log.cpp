/*
 * Exports audit logs from the manager to audit_log.txt in the working directory. The query flags
 * become a request, the manager returns the content, and the file is written only after that call
 * has succeeded, so a failed call leaves an earlier export in place.
 */
#include "manager/cmd/audit_log_request.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/file.h"
#include "manager/cmd/output.h"

namespace redidore {

namespace {

// Adds no fields of its own; as an auditLogQuery it can be passed directly to the shared flag and
// request helpers.
struct exportAuditLogFlags : auditLogQuery {};

MaybeError runExportAuditLog(const exportAuditLogFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  auto request = buildAuditLogRequest(*manager, flags, true);
  // Building the request can fail by itself, and its error is returned before the export is asked
  // for.
  if (!request) return request.error();
  auto reply = manager->Call(&Stub::AuditExport, *request, "failed to get audit log details: %v");
  if (!reply) return reply.error();

  // The manager's bytes go to the file unchanged; each export replaces the previous one.
  auto path = ReplaceFileInWorkingDirectory(
      "audit_log.txt", reply->content(),
      {"failed to get working directory: %v", "failed to write audit log to file: %v"});
  if (!path) return path.error();
  Print("Successfully exported log to file: " + *path + "\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newExportAuditLogCmd() {
  auto flags = std::make_shared<exportAuditLogFlags>();
  auto cmd = std::make_unique<Command>(
      "export-log", "Export audit logs",
      "Export log audit log details to a file based on given time range. Filter by page, "
      "pagesize, username, usertypes,\n\t\tevent types, risk levels or timespan. Default page = "
      "1, pagesize = 50, all filter = 'all'.\n\t\tDefault timespan is three days, start/end time "
      "should be unix timestamp");
  AddAuditLogQueryFlags(*cmd, *flags);
  cmd->run = [flags] { return runExportAuditLog(*flags); };
  return cmd;
}

}  // namespace redidore
