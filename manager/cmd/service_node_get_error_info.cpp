/*
 * Builds the command that fetches the error information of one service node and prints it as text.
 * The required code flag identifies the node, and a failed login check or call returns its error
 * in place of the heading and text.
 */
#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"

namespace redidore {

namespace {

struct getServiceNodeErrorInfoFlags {
  std::string code;
};

MaybeError runGetServiceNodeErrorInfo(const getServiceNodeErrorInfoFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  manager::WebManager::ServiceNode::ID request;
  request.set_servicenode_id(flags.code);
  auto reply = manager->Call(&Stub::GetServiceNodeErrInfo, request,
                             "failed to get service node Error Info: %v");
  if (!reply) return reply.error();
  // The text is printed as a block under its heading, not as a table cell; when it is empty, the
  // heading is followed by a blank line.
  Print("Service node error info:\n" + reply->info() + "\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newGetServiceNodeErrorInfoCmd() {
  auto flags = std::make_shared<getServiceNodeErrorInfoFlags>();
  auto cmd =
      std::make_unique<Command>("error-info", "Get service node Error Info",
                                "Get service node Error Info by specifying node activation code.");
  cmd->AddFlag(&flags->code, "code", "c", "Activation code").Required().Names("service-node");
  cmd->run = [flags] { return runGetServiceNodeErrorInfo(*flags); };
  return cmd;
}

}  // namespace redidore
