/*
 * Deletes one user group by its name with a single call, using the same flow as the other
 * commands: the flags fill a shared struct, and the run closure reads it.
 */
#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"

namespace redidore {

namespace {

struct deleteUserGroupFlags {
  std::string groupName;
};

// The two early returns keep their own errors: a missing login is passed on as it is, and a failed
// call carries the text given here. The group's contents are not queried first.
MaybeError rundeleteUserGroup(const deleteUserGroupFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  manager::WebManager::UserGroup::GroupNameRequest request;
  request.set_group_name(flags.groupName);
  auto reply = manager->Call(&Stub::DeleteUserGroup, request, "user group delete failed: %v");
  if (!reply) return reply.error();
  Print("Successfully deleted user group '" + flags.groupName + "'\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newDeleteUserGroupCmd() {
  auto flags = std::make_shared<deleteUserGroupFlags>();
  auto cmd = std::make_unique<Command>("delete", "delete user group",
                                       "delete existing user group based on user group name");
  cmd->AddFlag(&flags->groupName, "name", "n", "User group name to be deleted")
      .Required()
      .Names("user-group");
  cmd->run = [flags] { return rundeleteUserGroup(*flags); };
  return cmd;
}

}  // namespace redidore
