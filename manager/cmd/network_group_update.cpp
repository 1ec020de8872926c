/*
 * Updates a network group's name and networks in one call under the saved login. The group ID
 * selects the group and is the only required flag.
 */
#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"
#include "utils/slice.h"

namespace redidore {

namespace {

struct updateNetworkGroupFlags {
  std::string NetworkGroupID;
  std::string NetworkGroupName;
  std::string NetworkIDs;
};

// The group's present state is not fetched first, so omitted values are not filled in from it.
// With only `-i 7 -g lab`, the request carries ID `7`, name `lab` and whatever AddSplit makes of
// an empty text.
MaybeError runUpdateNetworkGroup(const updateNetworkGroupFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  // What the line does not give goes out empty.
  manager::WebManager::NetworkGroup::UpdateRequest request;
  request.set_group_id(flags.NetworkGroupID);
  request.set_group_name(flags.NetworkGroupName);
  AddSplit(request.mutable_networks(), flags.NetworkIDs);
  auto reply =
      manager->Call(&Stub::UpdateNetworkGroup, request, "Failed to update Network group: %v");
  if (!reply) return reply.error();
  Print("Network group updated successfully.\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newUpdateNetworkGroupCmd() {
  // The struct must outlive this function, because its fields are filled in later; the closure in
  // `run` holds the share that ensures it.
  auto flags = std::make_shared<updateNetworkGroupFlags>();
  auto cmd = std::make_unique<Command>(
      "update", "Update a Network group, assign new group name or change network within it");
  cmd->AddFlag(&flags->NetworkGroupID, "id", "i", "(Required) Network group ID ")
      .Required()
      .Names("network-group-id");
  cmd->AddFlag(&flags->NetworkGroupName, "group-name", "g", "New network group name");
  cmd->AddFlag(&flags->NetworkIDs, "network-id", "n", "Network IDs (comma-separated)")
      .Names("network-id-list");
  cmd->run = [flags] { return runUpdateNetworkGroup(*flags); };
  return cmd;
}

}  // namespace redidore
