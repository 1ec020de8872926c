#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"

namespace redidore {

namespace {

struct ModifyPasswordFlags {
  std::string username;
  std::string oldPassword;
  std::string newPassword;
};

MaybeError runModifyPassword(const ModifyPasswordFlags& flags) {
  Manager manager;
  if (auto err = Manager::LoggedIn(manager)) return err;
  manager::Common::User::PasswordModifyRequest request;
  request.set_username(flags.username);
  request.set_old_password(flags.oldPassword);
  request.set_new_password(flags.newPassword);
  manager::Empty reply;
  if (auto status = manager.Call(&Stub::ModifyUserPassword, request, &reply); !status.ok()) {
    return CallError("ModifyPassword failed: ", status);
  }
  Printf("Successfully Modify password for user %s\n", flags.username.c_str());
  return {};
}

}  // namespace

std::unique_ptr<Command> newModifyPasswordCmd() {
  auto flags = std::make_shared<ModifyPasswordFlags>();
  auto cmd = std::make_unique<Command>(
      "modify-pwd", "Modify password for user",
      "Modify password for user/admin. Need to verify old password before setting new password");
  cmd->TextFlag(&flags->username, "username", "u", "Username for Modify Password").Required();
  cmd->TextFlag(&flags->oldPassword, "old-pwd", "o", "Origin passworkd for Modify Password")
      .Required();
  cmd->TextFlag(&flags->newPassword, "new-pwd", "n", "New passworkd for Modify Password")
      .Required();
  cmd->run = [flags] { return runModifyPassword(*flags); };
  return cmd;
}

}  // namespace redidore
