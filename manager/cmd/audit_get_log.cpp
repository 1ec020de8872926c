/*
 * Builds the `log` command, which fetches one page of audit records and prints them as text blocks
 * between a total and a page line. The request comes from buildAuditLogRequest, which takes its
 * filters either from the flags or from a saved template. Records are collected in a buffer and
 * printed in batches, so a long page needs few output calls.
 */
#include <string>

#include "manager/cmd/audit_log_request.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"

namespace redidore {

namespace {

struct getAuditLogFlags : auditLogQuery {};

// Joins with commas and no space: "high" and "mid" give "high,mid", and an empty list adds nothing
// after its label.
void AppendJoined(const google::protobuf::RepeatedPtrField<std::string>& items, std::string& out) {
  for (int i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.append(items[i]);
  }
}

// Appends the record's lines to `out`.
void AppendRecord(const Audit::LogData& log, std::string& out) {
  out.append("--------------------------------------------------\nDEVICE: ");
  out.append(log.device());
  out.append("\nUSERNAME: ");
  out.append(log.username());
  out.append(" | USER TYPE: ");
  AppendJoined(log.user_types(), out);
  out.append("\nOPERATION: ");
  out.append(log.operation());
  out.append(" | OBJECT: ");
  out.append(log.object());
  out.append("\nEVENT TYPE: ");
  AppendJoined(log.event_types(), out);
  out.append(" | RISK LEVEL: ");
  AppendJoined(log.risk_levels(), out);
  out.append("\nOPERATION RESULT: ");
  out.append(log.operation_result());
  out.append("\nOVERVIEW: ");
  out.append(log.overview());
  out.append("\nDETAIL: ");
  out.append(log.detail());
  out.append("\nLOG TIME: ");
  out.append(log.log_time());
  out.push_back('\n');
}

MaybeError runGetAuditLog(const getAuditLogFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  // May itself call the manager to look up a template, so it can fail before the log call; `false`
  // selects the short form of that failure.
  auto request = buildAuditLogRequest(*manager, flags, false);
  if (!request) return request.error();
  auto reply =
      manager->Call(&Stub::AuditGetLogList, *request, "failed to get audit log details: %v");
  if (!reply) return reply.error();

  Print("\nTotal Logs: " + std::to_string(reply->total()) + "\n\n");
  // Goes by the total, not by the records on this page, so a page without records prints no notice
  // when the total is above 0.
  if (reply->total() == 0) Print("No logs available under current filter.\n");
  // The records go out in pieces of about 64 KiB.
  std::string records;
  for (const auto& log : reply->logs()) {
    AppendRecord(log, records);
    // Tested after a whole record is added, so records are not split between two prints and a
    // piece may exceed the limit.
    if (records.size() >= 64 * 1024) {
      Print(records);
      records.clear();
    }
  }
  // Prints what is left below the limit; without it, a page shorter than 64 KiB would show no
  // records.
  Print(records);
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
  cmd->run = [flags] { return runGetAuditLog(*flags); };
  return cmd;
}

}  // namespace redidore
