/*
 * Builds the `event-num` command, which prints two event counts for a time range on one line. The
 * time flags are filled in by option parsing and read by the run function, which needs a saved
 * login before it can call the manager.
 */
#include "manager/cmd/audit_options.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"

namespace redidore {

namespace {

struct getAuditEventNumFlags : auditTimeFlags {};

MaybeError runGetAuditEventNum(const getAuditEventNumFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  auto reply = manager->Call(&Stub::AuditGetEventNum, buildAuditTimeRange(flags),
                             "failed to get audit event num: %v");
  if (!reply) return reply.error();
  Print("event num = " + std::to_string(reply->event_num()) +
        ", alarm event num = " + std::to_string(reply->alarm_event_num()) + " \n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newGetAuditEventNumCmd() {
  auto flags = std::make_shared<getAuditEventNumFlags>();
  auto cmd = std::make_unique<Command>(
      "event-num", "Get audit event num",
      "Get log audit event count based on given time range. \n\t\tDefault timespan is three "
      "days, start/end time should be unix timestamp");
  AddAuditTimeFlags(*cmd, *flags);
  // Capturing the shared pointer by value keeps the flags alive for as long as the callback; the
  // flag definitions and their check refer to the same object.
  cmd->run = [flags] { return runGetAuditEventNum(*flags); };
  return cmd;
}

}  // namespace redidore
