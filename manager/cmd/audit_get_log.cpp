#include <string>

#include "manager/cmd/audit_options.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"

namespace redidore {

namespace {

struct getAuditLogFlags : auditLogQuery {};

std::string Joined(const google::protobuf::RepeatedPtrField<std::string>& items) {
  std::string text;
  for (int i = 0; i < items.size(); ++i) {
    if (i > 0) text += ',';
    text += items[i];
  }
  return text;
}

void PrintRecord(const Audit::LogData& log) {
  Print("--------------------------------------------------\n");
  Print("DEVICE: " + log.device() + "\n");
  Print("USERNAME: " + log.username() + " | USER TYPE: " + Joined(log.user_types()) + "\n");
  Print("OPERATION: " + log.operation() + " | OBJECT: " + log.object() + "\n");
  Print("EVENT TYPE: " + Joined(log.event_types()) + " | RISK LEVEL: " + Joined(log.risk_levels()) +
        "\n");
  Print("OPERATION RESULT: " + log.operation_result() + "\n");
  Print("OVERVIEW: " + log.overview() + "\n");
  Print("DETAIL: " + log.detail() + "\n");
  Print("LOG TIME: " + log.log_time() + "\n");
}

MaybeError runGetAuditLog(const getAuditLogFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  auto request = buildAuditLogRequest(*manager, flags, false);
  if (!request) return request.error();
  auto reply =
      manager->Call(&Stub::AuditGetLogList, *request, "failed to get audit log details: %v");
  if (!reply) return reply.error();

  Print("\nTotal Logs: " + std::to_string(reply->total()) + "\n\n");
  if (reply->total() == 0) Print("No logs available under current filter.\n");
  for (const auto& log : reply->logs()) PrintRecord(log);
  // The count divides the total by the page size asked for; a page size of 0 asked for falls
  // back to the reply's, and the count is 0 when that is 0 as well.
  const uint64_t pageSize = flags.paging.pageSize != 0 ? flags.paging.pageSize : reply->page_size();
  PrintPageLine(reply->page(), PageCount(reply->total(), pageSize), reply->page_size());
  return {};
}

}  // namespace

std::unique_ptr<Command> newGetAuditLogCmd() {
  auto flags = std::make_shared<getAuditLogFlags>();
  auto cmd = std::make_unique<Command>(
      "log", "Get audit logs",
      "Get log audit log details based on given time range. Filter by page, pagesize, username, "
      "usertypes,\n\t\tevent types, risk levels or timespan. Default page = 1, pagesize = 50, "
      "all filter = 'all'.\n\t\tDefault timespan is three days, start/end time should be unix "
      "timestamp");
  AddAuditLogQueryFlags(*cmd, *flags);
  cmd->validate = [flags] { return validateAuditFilters(flags->time, flags->filters); };
  cmd->run = [flags] { return runGetAuditLog(*flags); };
  return cmd;
}

}  // namespace redidore
