#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"
#include "manager/cmd/token.h"

namespace redidore {

namespace {

MaybeError runLogout() {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  auto reply = manager->Call(&Stub::AdminUserLogout, manager::Empty(), "logout failed: %v");
  if (!reply) return reply.error();
  if (auto err = ClearTokens()) Print("token clear failed " + err->message + "\n");
  // The token file holds no account name, so the confirmation names none.
  Print("Successfully logged out\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newLogoutCmd() {
  auto cmd = std::make_unique<Command>("logout", "Log out of the system");
  cmd->run = runLogout;
  return cmd;
}

}  // namespace redidore
