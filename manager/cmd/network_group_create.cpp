/*
 * Creates a network group and prints the ID the manager gave it. The name and the comma-separated
 * network IDs go from the flags into one request, sent under the saved login.
 */
#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"
#include "utils/slice.h"

namespace redidore {

namespace {

struct createNetworkGroupFlags {
  std::string groupName;
  std::string networkIDs;
};

MaybeError runCreateNetworkGroup(const createNetworkGroupFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  manager::WebManager::NetworkGroup::CreateRequest request;
  request.set_group_name(flags.groupName);
  // The network flag is not required, so the text may be empty here; the group name is always
  // given.
  AddSplit(request.mutable_networks(), flags.networkIDs);
  auto reply =
      manager->Call(&Stub::CreateNetworkGroup, request, "network group creation failed: %v");
  if (!reply) return reply.error();
  // The name is echoed from the flag, but the ID is known only from the reply. It is printed
  // because the update and delete commands identify a group by ID, not by name.
  Print("Successfully created new network group named '" + flags.groupName + "', group id = '" +
        reply->group_id() + "'\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newCreateNetworkGroupCmd() {
  // Owned jointly with the `run` closure, since parsing writes to these fields after this function
  // has returned.
  auto flags = std::make_shared<createNetworkGroupFlags>();
  auto cmd = std::make_unique<Command>(
      "create", "Create network group",
      "Create a new network group by specifying a name. Can also assign network to it");
  cmd->AddFlag(&flags->groupName, "group-name", "g",
               "Network group name for new network group creation")
      .Required();
  cmd->AddFlag(&flags->networkIDs, "network-id", "n",
               "Network IDs to be assigned to group, separated by comma")
      .Names("network-id-list");
  cmd->run = [flags] { return runCreateNetworkGroup(*flags); };
  return cmd;
}

}  // namespace redidore
