/*
 * Builds the command that sends a network's new name and routed networks to the manager, selected
 * by network ID. The flags land in a struct shared with the run operation, which checks the login,
 * fills one request and reports success only after the call has succeeded.
 */
#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"
#include "utils/slice.h"

namespace redidore {

namespace {

struct updateNetworkFlags {
  std::string NetworkID;
  std::string NetworkName;
  std::string routedNetworks;
};

MaybeError runUpdateNetwork(const updateNetworkFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  manager::WebManager::Network::UpdateRequest request;
  request.set_network_id(flags.NetworkID);
  // Unlike the other two flags, --name is optional; when it is left out, the field is set to an
  // empty string.
  request.set_network_name(flags.NetworkName);
  // A value such as "a,b" is meant as two networks, so it is split into the repeated field instead
  // of being stored whole.
  AddSplit(request.mutable_routed_networks(), flags.routedNetworks);
  auto reply = manager->Call(&Stub::UpdateNetwork, request, "Failed to update Network: %v");
  if (!reply) return reply.error();
  Print("Network updated successfully.\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newUpdateNetworkCmd() {
  auto flags = std::make_shared<updateNetworkFlags>();
  auto cmd = std::make_unique<Command>("update", "Update network name based on network ID");
  cmd->AddFlag(&flags->NetworkID, "id", "", "(Required) Network ID ")
      .Required()
      .Names("network-id");
  cmd->AddFlag(&flags->NetworkName, "name", "n", "New network name");
  cmd->AddFlag(&flags->routedNetworks, "routed-network", "r",
               "(Required) New routed networks for network update, separated by comma")
      .Required();
  cmd->run = [flags] { return runUpdateNetwork(*flags); };
  return cmd;
}

}  // namespace redidore
