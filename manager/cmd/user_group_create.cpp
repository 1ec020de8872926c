/*
 * Creates a user group with its network groups, its users and an access rule in one request. Both
 * lists are typed as comma-separated text; the network-group IDs are checked before the run step,
 * and the text is split only when the request is built.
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

struct createUserGroupFlags {
  std::string userGroupName;
  std::string networkGroups;
  std::string users;
  AccessControlFlags access;
};

MaybeError runCreateUserGroup(const createUserGroupFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  manager::WebManager::UserGroup::CreateRequest request;
  request.set_group_name(flags.userGroupName);
  // Pieces go out as typed: an ID written +7 or 007 is sent so.
  AddSplit(request.mutable_network_groups(), flags.networkGroups);
  // \"ann,bob\" becomes two entries. User names are not checked on this side, unlike the
  // network-group IDs.
  AddSplit(request.mutable_group_users(), flags.users);
  *request.mutable_access_control() = BuildAccessControl(flags.access);
  auto reply = manager->Call(&Stub::CreateUserGroup, request, "user group creation failed: %v");
  if (!reply) return reply.error();
  Print("Successfully created new user group '" + flags.userGroupName + "'\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newCreateUserGroupCmd() {
  auto flags = std::make_shared<createUserGroupFlags>();
  auto cmd = std::make_unique<Command>(
      "create", "Create user group",
      "Create a new user group, which belongs to a network group and has designated users\n\t\tCan "
      "also set Access Control, will be defaulted to \"Disabled\"");
  cmd->AddFlag(&flags->userGroupName, "group-name", "g", "User group name for group creation")
      .Required();
  cmd->AddFlag(&flags->networkGroups, "network-groups", "n", "Network group IDs (comma-separated)")
      .Names("network-group-id-list");
  cmd->AddFlag(&flags->users, "users", "u",
               "User name of users to be added to this group (comma-separated)");
  AddAccessControlFlags(*cmd, flags->access);
  // An empty list passes, so a group can be created without network groups. \"3,7\" passes too,
  // but \"3,,7\" fails because its middle piece is empty and holds no digits. Access-rule fields
  // are not looked at here.
  cmd->validate = [flags] { return ValidateUserGroup(flags->networkGroups); };
  cmd->run = [flags] { return runCreateUserGroup(*flags); };
  return cmd;
}

}  // namespace redidore
