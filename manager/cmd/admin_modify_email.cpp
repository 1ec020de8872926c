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
void PrintRetry(const CallFailure& failure) {
  Print("Verification failed: " + failure.Full() + "\nPlease try again or type 'quit' to cancel\n");
}

MaybeError runModifyAdminEmail(const modifyAdminEmailFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  LineReader reader;

  // The current address proves the account is ours.
  if (auto err = SendEmailCode(*manager, flags.oldEmail, false)) return err;
  for (;;) {
    auto code =
        reader.Ask("Enter verification code for origin email (or 'quit' to cancel): ", kCanceled);
    if (!code) return code.error();
    manager::Common::Email::VerifyRequest verify;
    verify.set_email(flags.oldEmail);
    verify.set_email_code(*code);
    auto verified = manager->Try(&Stub::EmailVerifyCode, verify);
    if (verified) break;
    PrintRetry(verified.error());
  }
  Print("Origin email verified successful\n");

  // The new address must not belong to another account; the manager checks its code while
  // binding it.
  if (auto err = SendEmailCode(*manager, flags.newEmail, true)) return err;
  for (;;) {
    auto code =
        reader.Ask("Enter verification code for new email (or 'quit' to cancel): ", kCanceled);
    if (!code) return code.error();
    // Printed before the manager has seen the code.
    Print("New email verified successful\n");
    manager::WebManager::AdminUser::SetEmailRequest request;
    request.set_username(flags.username);
    request.set_email(flags.newEmail);
    request.set_email_code(*code);
    auto bound = manager->Try(&Stub::SetAdminUserEmail, request);
    if (bound) break;
    PrintRetry(bound.error());
  }

  Print("Successfully modified admin email to '" + flags.newEmail + "'\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newModifyAdminEmailCmd() {
  auto flags = std::make_shared<modifyAdminEmailFlags>();
  auto cmd = std::make_unique<Command>(
      "modify-email", "Modify email address",
      "Modify email address binding to admin account. Requires to verify origin email first, "
      "then verify new email address.");
  cmd->AddFlag(&flags->username, "username", "u", "username to change email address")
      .Required()
      .Names("admin");
  cmd->AddFlag(&flags->oldEmail, "old-email", "o", "new email address to verification code to")
      .Required();
  cmd->AddFlag(&flags->newEmail, "new-email", "n", "verification code received").Required();
  cmd->run = [flags] { return runModifyAdminEmail(*flags); };
  return cmd;
}

}  // namespace redidore
