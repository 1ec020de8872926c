/*
 * Deletes one network, named by its ID, through a single call under the saved login.
 */
#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"

namespace redidore {

namespace {

struct deleteNetworkFlags {
  std::string networkID;
};

// No question is asked first: the deletion goes out as soon as the login is found. The ID is sent
// as typed, so an unknown one is for the manager to refuse.
MaybeError runDeleteNetwork(const deleteNetworkFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  manager::WebManager::Network::Id request;
  request.set_network_id(flags.networkID);
  auto reply = manager->Call(&Stub::DeleteNetwork, request, "network delete failed: %v");
  if (!reply) return reply.error();
  Print("Successfully deleted network '" + flags.networkID + "'\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newDeleteNetworkCmd() {
  auto flags = std::make_shared<deleteNetworkFlags>();
  auto cmd = std::make_unique<Command>("delete", "delete network",
                                       "delete existing network based on its ID");
  // The empty shorthand means this flag has only its long form, `--id`.
  cmd->AddFlag(&flags->networkID, "id", "", "network ID to be deleted")
      .Required()
      .Names("network-id");
  cmd->run = [flags] { return runDeleteNetwork(*flags); };
  return cmd;
}

}  // namespace redidore
