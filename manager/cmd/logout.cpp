#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"
#include "manager/cmd/token.h"

namespace redidore {

namespace {

MaybeError runLogout() {
  Manager manager;
  if (auto err = Manager::LoggedIn(manager)) return err;
  manager::Empty request, reply;
  if (auto status = manager.Call(&Stub::AdminUserLogout, request, &reply); !status.ok()) {
    return CallError("logout failed: ", status);
  }
  if (auto err = ClearTokens()) Printf("token clear failed %s\n", err->message.c_str());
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
