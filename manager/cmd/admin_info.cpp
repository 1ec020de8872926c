/*
 * Prints one line about the current admin, fetched from the manager. The request is empty and the
 * command has no flags, so the login alone determines whose details are shown.
 */
#include <cinttypes>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"

namespace redidore {

namespace {

MaybeError runGetAdminUserInfo() {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  auto reply =
      manager->Call(&Stub::GetAdminUserInfo, manager::Empty(), "failed to get admin info: %v");
  if (!reply) return reply.error();
  // The user level is printed as its number, not as a name.
  Print("Current admin username: " + reply->username() + ", Email: " + reply->email() +
        ", User type: " + std::to_string(reply->user_level()) +
        ", Enabled MFA: " + (reply->mfa() ? "true" : "false") + "\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newGetAdminUserInfoCmd() {
  auto cmd = std::make_unique<Command>("info", "Get admin info", "Get detailed admin user info");
  cmd->run = [] { return runGetAdminUserInfo(); };
  return cmd;
}

}  // namespace redidore
