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
  Manager manager;
  if (auto err = Manager::LoggedIn(manager)) return err;
  manager::WebManager::AdminUser::PasswordResetRequest request;
  request.set_username(flags.username);
  request.set_password(flags.newPassword);
  manager::Empty reply;
  if (auto status = manager.Call(&Stub::AdminUserResetPassword, request, &reply); !status.ok()) {
    return CallError("resetPassword failed: ", status);
  }
  Printf("Successfully reset password for user %s\n", flags.username.c_str());
  return {};
}

}  // namespace

std::unique_ptr<Command> newResetPasswordCmd() {
  auto flags = std::make_shared<resetPasswordFlags>();
  auto cmd = std::make_unique<Command>(
      "reset-pwd", "reset password for user",
      "reset password for user/admin. Will force reset password to new password");
  cmd->TextFlag(&flags->username, "username", "u", "Username for resetPassword").Required();
  cmd->TextFlag(&flags->newPassword, "password", "p", "Password for resetPassword").Required();
  cmd->run = [flags] { return runResetPassword(*flags); };
  return cmd;
}

}  // namespace redidore
