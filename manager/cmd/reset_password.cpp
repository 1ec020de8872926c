/*
 * Builds the command that sets a new password for a named user through the manager. Both values
 * come from required flags held in a struct that the run operation shares, and they go out in one
 * request once the login check has passed.
 */
#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"

namespace redidore {

namespace {

struct resetPasswordFlags {
  std::string username;
  std::string newPassword;
};

MaybeError runResetPassword(const resetPasswordFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  manager::WebManager::AdminUser::PasswordResetRequest request;
  request.set_username(flags.username);
  request.set_password(flags.newPassword);
  auto reply = manager->Call(&Stub::AdminUserResetPassword, request, "resetPassword failed: %v");
  if (!reply) return reply.error();
  // Reached only when the call succeeded; the message repeats the username and leaves the password
  // out.
  Print("Successfully reset password for user " + flags.username + "\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newResetPasswordCmd() {
  auto flags = std::make_shared<resetPasswordFlags>();
  auto cmd = std::make_unique<Command>(
      "reset-pwd", "reset password for user",
      "reset password for user/admin. Will force reset password to new password");
  cmd->AddFlag(&flags->username, "username", "u", "Username for resetPassword").Required();
  cmd->AddFlag(&flags->newPassword, "password", "p", "Password for resetPassword").Required();
  // Capturing the shared pointer keeps the bound fields alive for as long as the command can run.
  cmd->run = [flags] { return runResetPassword(*flags); };
  return cmd;
}

}  // namespace redidore
