/*
 * Replaces the members, network groups and access rule of an existing user group. It shares its ID
 * check and list splitting with group creation, but here an omitted flag has an effect, because
 * nothing is read from the server and merged before the request is sent.
 */
#include <string>

#include "manager/cmd/access_control.h"
#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"
#include "manager/cmd/user_group.h"
#include "utils/slice.h"

namespace redidore {

namespace {

struct updateUserGroupFlags {
  std::string userGroupName;
  std::string networkGroups;
  std::string users;
  AccessControlFlags access;
};

MaybeError runUpdateUserGroup(const updateUserGroupFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  // The request carries the group's whole new state: lists not given go out empty, and without
  // rule flags the rule is the default one, switched off.
  manager::WebManager::UserGroup::UpdateRequest request;
  // The group is found by this field, and no new name is set in the request.
  request.set_old_group_name(flags.userGroupName);
  // For a group with network groups 3 and 7, passing only \"7\" drops 3. Passing \"3,7,9\" keeps
  // both and adds 9.
  AddSplit(request.mutable_network_groups(), flags.networkGroups);
  AddSplit(request.mutable_group_users(), flags.users);
  *request.mutable_access_control() = BuildAccessControl(flags.access);
  auto reply = manager->Call(&Stub::UpdateUserGroup, request, "Failed to update user group: %v");
  if (!reply) return reply.error();
  Print("User group updated successfully.\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newUpdateUserGroupCmd() {
  auto flags = std::make_shared<updateUserGroupFlags>();
  auto cmd = std::make_unique<Command>(
      "update", "Update a user group",
      "Update user group name, user or access control. ***If you do NOT specify access control "
      "flags, it will be set to NOT enabled and unlimited");
  cmd->AddFlag(&flags->userGroupName, "group-name", "g",
               "(Required) Origin User group name to be updated")
      .Required()
      .Names("user-group");
  cmd->AddFlag(&flags->networkGroups, "network-groups", "n", "Network group IDs (comma-separated)")
      .Names("network-group-id-list");
  cmd->AddFlag(&flags->users, "users", "u", "Users (comma-separated)");
  AddAccessControlFlags(*cmd, flags->access);
  // An omitted list passes this check, since empty text is a valid way to clear the network
  // groups.
  cmd->validate = [flags] { return ValidateUserGroup(flags->networkGroups); };
  // These notes warn the user of what the run step does, so they must change along with it.
  cmd->notes =
      "Replaces the group's users, network groups and access rule with what is given: a list "
      "left out empties that part, and without rule flags the rule is the default one, switched "
      "off. Give every user and network group the group keeps. The group cannot be renamed: "
      "--group-name names the group to change.";
  cmd->run = [flags] { return runUpdateUserGroup(*flags); };
  return cmd;
}

}  // namespace redidore
