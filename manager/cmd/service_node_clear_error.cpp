/*
 * Builds the command that asks the manager to clear the recorded errors of one service node. The
 * required code flag fills a struct shared with the run operation, which checks the login, sends
 * the code as the node's ID and confirms once the call has succeeded.
 */
#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"

namespace redidore {

namespace {

struct clearServiceNodeErrorInfoFlags {
  std::string code;
};

MaybeError runClearServiceNodeErrorInfo(const clearServiceNodeErrorInfoFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  manager::WebManager::ServiceNode::ID request;
  // The request has no field of its own for an activation code here; the code travels as the
  // service node ID.
  request.set_servicenode_id(flags.code);
  auto reply = manager->Call(&Stub::ClearServiceNodeErrors, request,
                             "failed to clear service node Error: %v");
  if (!reply) return reply.error();
  Print("Service node error cleared successfully\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newClearServiceNodeErrorInfoCmd() {
  auto flags = std::make_shared<clearServiceNodeErrorInfoFlags>();
  auto cmd = std::make_unique<Command>(
      "clear-error", "Clear service node Error Info",
      "Clear service node Error Info by specifying node activation code.");
  cmd->AddFlag(&flags->code, "code", "c", "Activation code").Required().Names("service-node");
  cmd->run = [flags] { return runClearServiceNodeErrorInfo(*flags); };
  return cmd;
}

}  // namespace redidore
