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
  Manager manager;
  if (auto err = Manager::LoggedIn(manager)) return err;
  manager::WebManager::AdminUser::Username request;
  request.set_username(flags.username);
  manager::Empty reply;
  if (auto status = manager.Call(&Stub::DeleteAdminUser, request, &reply); !status.ok()) {
    return CallError("failed to delete admin: ", status);
  }
  Printf("Successfully deleted admin named %s\n", flags.username.c_str());
  return {};
}

}  // namespace

std::unique_ptr<Command> newDeleteAdminCmd() {
  auto flags = std::make_shared<adminDeleteFlags>();
  auto cmd = std::make_unique<Command>("delete", "Delete admin", "Delete admin based on username.");
  cmd->TextFlag(&flags->username, "username", "u", "Username to delete").Required();
  cmd->run = [flags] { return runDeleteAdmin(*flags); };
  return cmd;
}

}  // namespace redidore
