#include <cinttypes>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"

namespace redidore {

namespace {

MaybeError runGetAdminUserInfo() {
  Manager manager;
  if (auto err = Manager::LoggedIn(manager)) return err;
  manager::WebManager::AdminUser::InfoResponse reply;
  if (auto status = manager.Call(&Stub::GetAdminUserInfo, manager::Empty(), &reply); !status.ok()) {
    return CallError("failed to get admin info: ", status);
  }
  Printf("Current admin username: %s, Email: %s, User type: %" PRId32 ", Enabled MFA: %s\n",
         reply.username().c_str(), reply.email().c_str(), reply.user_level(),
         reply.mfa() ? "true" : "false");
  return {};
}

}  // namespace

std::unique_ptr<Command> newGetAdminUserInfoCmd() {
  auto cmd = std::make_unique<Command>("info", "Get admin info", "Get detailed admin user info");
  cmd->run = [] { return runGetAdminUserInfo(); };
  return cmd;
}

}  // namespace redidore
