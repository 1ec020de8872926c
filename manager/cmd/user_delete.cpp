/*
 * Deletes one user by name with a single call. The name is sent as given, with no lookup
 * beforehand, so an unknown name is left for the server to judge.
 */
#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"

namespace redidore {

namespace {

struct userDeleteFlags {
  std::string username;
};

MaybeError runDeleteUser(const userDeleteFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  manager::WebManager::RegularUser::Username request;
  request.set_username(flags.username);
  // The status of a failed call takes the place of %v, and the success line is reached only with a
  // reply in hand.
  auto reply = manager->Call(&Stub::DeleteRegularUser, request, "failed to delete user: %v");
  if (!reply) return reply.error();
  Print("Successfully deleted user named " + flags.username + "\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newDeleteUserCmd() {
  auto flags = std::make_shared<userDeleteFlags>();
  auto cmd = std::make_unique<Command>("delete", "Delete user", "Delete user based on username. ");
  cmd->AddFlag(&flags->username, "username", "u", "Username to delete").Required().Names("user");
  cmd->run = [flags] { return runDeleteUser(*flags); };
  return cmd;
}

}  // namespace redidore
