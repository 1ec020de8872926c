/*
 * Deletes one network group, identified by its ID, through a single call under the saved login.
 */
#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"

namespace redidore {

namespace {

struct deleteNetworkGroupFlags {
  std::string groupId;
};

// The deletion is sent without asking for confirmation. Success is printed only once the manager
// has replied without an error, and it repeats the ID from the flag, as nothing in the reply is
// read.
MaybeError rundeleteNetworkGroup(const deleteNetworkGroupFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  manager::WebManager::NetworkGroup::GroupId request;
  request.set_group_id(flags.groupId);
  auto reply = manager->Call(&Stub::DeleteNetworkGroup, request, "network group delete failed: %v");
  if (!reply) return reply.error();
  Print("Successfully deleted Network group '" + flags.groupId + "'\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newDeleteNetworkGroupCmd() {
  // The `run` closure keeps its own share of this struct, so the bound flag address stays valid
  // until the command runs.
  auto flags = std::make_shared<deleteNetworkGroupFlags>();
  auto cmd = std::make_unique<Command>("delete", "delete Network group",
                                       "delete existing Network group based on Network group ID");
  cmd->AddFlag(&flags->groupId, "id", "i", "Network group ID to be deleted")
      .Required()
      .Names("network-group-id");
  cmd->run = [flags] { return rundeleteNetworkGroup(*flags); };
  return cmd;
}

}  // namespace redidore
