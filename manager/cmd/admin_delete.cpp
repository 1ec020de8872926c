/*
 * Deletes an admin account by username with a single call to the manager. The command needs a
 * login, asks for no confirmation, and prints its success line only after the call has gone
 * through.
 */
#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"

namespace redidore {

namespace {

struct adminDeleteFlags {
  std::string username;
};

MaybeError runDeleteAdmin(const adminDeleteFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  manager::WebManager::AdminUser::Username request;
  request.set_username(flags.username);
  auto reply = manager->Call(&Stub::DeleteAdminUser, request, "failed to delete admin: %v");
  if (!reply) return reply.error();
  Print("Successfully deleted admin named " + flags.username + "\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newDeleteAdminCmd() {
  auto flags = std::make_shared<adminDeleteFlags>();
  auto cmd = std::make_unique<Command>("delete", "Delete admin", "Delete admin based on username.");
  cmd->AddFlag(&flags->username, "username", "u", "Username to delete").Required().Names("admin");
  // The captured shared_ptr keeps the flags alive after this function returns, while AddFlag has
  // only a raw pointer to username.
  cmd->run = [flags] { return runDeleteAdmin(*flags); };
  return cmd;
}

}  // namespace redidore
