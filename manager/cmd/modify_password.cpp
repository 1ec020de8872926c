/*
 * Changes the password of the account named on the command line by sending the old and the new
 * password in one call under the saved login. The factory binds the flags to a shared struct,
 * which the command reads when it runs.
 */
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

// The username is sent as typed and is not taken from the saved login. Whether the old password is
// right is for the manager to decide, so a wrong one comes back as a failed call. The saved tokens
// are not rewritten here.
MaybeError runModifyPassword(const ModifyPasswordFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  manager::Common::User::PasswordModifyRequest request;
  request.set_username(flags.username);
  request.set_old_password(flags.oldPassword);
  request.set_new_password(flags.newPassword);
  auto reply = manager->Call(&Stub::ModifyUserPassword, request, "ModifyPassword failed: %v");
  if (!reply) return reply.error();
  Print("Successfully Modify password for user " + flags.username + "\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newModifyPasswordCmd() {
  // Shared with the `run` closure below, because the flag addresses registered here must outlive
  // this function.
  auto flags = std::make_shared<ModifyPasswordFlags>();
  auto cmd = std::make_unique<Command>(
      "modify-pwd", "Modify password for user",
      "Modify password for user/admin. Need to verify old password before setting new password");
  cmd->AddFlag(&flags->username, "username", "u", "Username for Modify Password").Required();
  cmd->AddFlag(&flags->oldPassword, "old-pwd", "o", "Origin passworkd for Modify Password")
      .Required()
      .Secret();
  cmd->AddFlag(&flags->newPassword, "new-pwd", "n", "New passworkd for Modify Password")
      .Required()
      .Secret();
  cmd->run = [flags] { return runModifyPassword(*flags); };
  return cmd;
}

}  // namespace redidore
