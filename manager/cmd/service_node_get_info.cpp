/*
 * Builds the command that shows one service node as a table with a single row. The required code
 * flag reaches the run operation through a shared struct and is sent as the node's ID. The reply
 * then fills the row, and an error from the login check or the call returns before the table is
 * started.
 */
#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/table.h"
#include "manager/cmd/text_form.h"

namespace redidore {

namespace {

struct getServiceNodeInfoFlags {
  std::string code;
};

MaybeError runGetServiceNodeInfo(const getServiceNodeInfoFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  manager::WebManager::ServiceNode::ID request;
  request.set_servicenode_id(flags.code);
  auto reply =
      manager->Call(&Stub::GetServiceNodeInfoByID, request, "failed to get service node info: %v");
  if (!reply) return reply.error();

  PrintTable([&](TableWriter& table) {
    // Tabs separate the cells, so these four headings, the dashes below and the four values of the
    // row must keep the same order.
    table.Write("SERVICE NODE ID\tSTATUS\tCONFIG\tSYSTEM STATUS\n");
    table.Write("---------------\t------\t------\t-------------\n");
    // Without a configuration the CONFIG cell is empty; without a system status it reads <nil>.
    table.Row(reply->id(), reply->status(), reply->config().service_name(),
              TextForm(reply->has_system_status() ? &reply->system_status() : nullptr));
  });
  return {};
}

}  // namespace

std::unique_ptr<Command> newGetServiceNodeInfoCmd() {
  auto flags = std::make_shared<getServiceNodeInfoFlags>();
  auto cmd = std::make_unique<Command>("info", "Get service node info",
                                       "Get service node info by specifying node activation code.");
  cmd->AddFlag(&flags->code, "code", "c", "Activation code").Required().Names("service-node");
  cmd->run = [flags] { return runGetServiceNodeInfo(*flags); };
  return cmd;
}

}  // namespace redidore
