/*
 * Removes a user's access rule, after checking that the user exists. The run step makes two calls
 * over one login: a filtered user list, searched on the client for the exact name, and then the
 * deletion.
 */
#include <algorithm>
#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"

namespace redidore {

namespace {

struct userAccessControlDeleteFlags {
  std::string username;
};

MaybeError runDeleteUserAcessControl(const userAccessControlDeleteFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();

  // The name filter may match other users too: only an entry with exactly this name counts.
  manager::WebManager::RegularUser::ListFilterRequest query;
  // Only the name filter is set. Page and page size stay unset, so the server decides how many
  // matches come back.
  query.set_filter_name(flags.username);
  auto users = manager->Call(&Stub::GetRegularUserList, query, "failed to query user info: %v");
  if (!users) return users.error();
  const bool exists =
      std::any_of(users->data().begin(), users->data().end(),
                  [&](const auto& user) { return user.username() == flags.username; });
  // Returns before the deletion is sent, so an unknown name gets this message instead of a server
  // status. With the filter \"ann\", a reply holding only \"joanna\" ends here, while one that
  // also holds \"ann\" goes on.
  if (!exists) return Fail("failed to delete access control, error: username doesn't exist");

  manager::WebManager::RegularUser::Username request;
  request.set_username(flags.username);
  auto reply = manager->Call(&Stub::DeleteRegularUserAccessControl, request,
                             "failed to delete user access control: %v");
  if (!reply) return reply.error();
  Print("Successfully deleted user " + flags.username + "\n access control");
  return {};
}

}  // namespace

std::unique_ptr<Command> newDeleteUserAcessControlCmd() {
  auto flags = std::make_shared<userAccessControlDeleteFlags>();
  auto cmd = std::make_unique<Command>("delete-access-control", "Delete user access control",
                                       "Delete user access control based on username. ");
  cmd->AddFlag(&flags->username, "username", "u", "Username to delete access control")
      .Required()
      .Names("user");
  cmd->run = [flags] { return runDeleteUserAcessControl(*flags); };
  return cmd;
}

}  // namespace redidore
