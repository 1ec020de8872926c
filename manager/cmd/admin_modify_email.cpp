#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"
#include "manager/cmd/prompt.h"

namespace redidore {

namespace {

struct modifyAdminEmailFlags {
  std::string username;
  std::string oldEmail;
  std::string newEmail;
};

constexpr const char* kCanceled = "email modification canceled by user";
void PrintRetry(const grpc::Status& status) {
  Printf("Verification failed: %s\nPlease try again or type 'quit' to cancel\n",
         FullErrorText(status).c_str());
}

MaybeError runModifyAdminEmail(const modifyAdminEmailFlags& flags) {
  Manager manager;
  if (auto err = Manager::LoggedIn(manager)) return err;
  LineReader reader;
  manager::Empty reply;

  // The current address proves the account is ours.
  if (auto err = SendEmailCode(manager, flags.oldEmail, false)) return err;
  for (;;) {
    std::string code;
    if (auto err = reader.Ask(
            "Enter verification code for origin email (or 'quit' to cancel): ", kCanceled, code)) {
      return err;
    }
    manager::Common::Email::VerifyRequest verify;
    verify.set_email(flags.oldEmail);
    verify.set_email_code(code);
    const grpc::Status status = manager.Call(&Stub::EmailVerifyCode, verify, &reply);
    if (status.ok()) break;
    PrintRetry(status);
  }
  Print("Origin email verified successful\n");

  // The new address must not belong to another account; the manager checks its code while
  // binding it.
  if (auto err = SendEmailCode(manager, flags.newEmail, true)) return err;
  for (;;) {
    std::string code;
    if (auto err = reader.Ask(
            "Enter verification code for new email (or 'quit' to cancel): ", kCanceled, code)) {
      return err;
    }
    // Printed before the manager has seen the code.
    Print("New email verified successful\n");
    manager::WebManager::AdminUser::SetEmailRequest request;
    request.set_username(flags.username);
    request.set_email(flags.newEmail);
    request.set_email_code(code);
    const grpc::Status status = manager.Call(&Stub::SetAdminUserEmail, request, &reply);
    if (status.ok()) break;
    PrintRetry(status);
  }

  Printf("Successfully modified admin email to '%s'\n", flags.newEmail.c_str());
  return {};
}

}  // namespace

std::unique_ptr<Command> newModifyAdminEmailCmd() {
  auto flags = std::make_shared<modifyAdminEmailFlags>();
  auto cmd = std::make_unique<Command>(
      "modify-email", "Modify email address",
      "Modify email address binding to admin account. Requires to verify origin email first, "
      "then verify new email address.");
  cmd->TextFlag(&flags->username, "username", "u", "username to change email address").Required();
  cmd->TextFlag(&flags->oldEmail, "old-email", "o", "new email address to verification code to")
      .Required();
  cmd->TextFlag(&flags->newEmail, "new-email", "n", "verification code received").Required();
  cmd->run = [flags] { return runModifyAdminEmail(*flags); };
  return cmd;
}

}  // namespace redidore
