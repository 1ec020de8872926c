/*
 * Moves an admin account to another e-mail address in two dialogues that must run in this order.
 * The first sends a code to the old address and has the manager verify it; the second sends a code
 * to the new address and binds it. Verified turns the outcome of each call into an answer for
 * AskUntilAccepted, and an error or a cancellation in the first dialogue ends the command before
 * the new address is contacted.
 */
#include <string>

#include "manager/cmd/admin.h"
#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/notes.h"
#include "manager/cmd/output.h"
#include "manager/cmd/prompt.h"

namespace redidore {

namespace {

struct modifyAdminEmailFlags {
  std::string username;
  std::string oldEmail;
  std::string newEmail;
};

// Shared by both dialogues, so quitting gives the same message at either question.
constexpr const char* kCanceled = "email modification canceled by user";

// Accepts a call that went through; refuses one that failed, with its full error.
template <typename Reply>
Attempt Verified(const Result<Reply, CallFailure>& call) {
  // Whatever the reason for the failure, the attempt is Refused and not Failed, so the user can
  // enter another code.
  if (!call) return Attempt::Refused("Verification failed: " + call.error().Full());
  return Attempt::Accepted();
}

MaybeError runModifyAdminEmail(const modifyAdminEmailFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  // One reader serves both dialogues, so the two codes are read in sequence from the same input.
  LineReader reader;

  // The current address proves the account is ours.
  if (auto err = SendEmailCode(*manager, flags.oldEmail, false)) return err;
  auto err = AskUntilAccepted(
      reader, "Enter verification code for origin email (or 'quit' to cancel): ", kCanceled,
      [&](const std::string& code) {
        // A fresh request is built for each code entered; the address stays the same.
        manager::Common::Email::VerifyRequest verify;
        verify.set_email(flags.oldEmail);
        verify.set_email_code(code);
        return Verified(manager->Try(&Stub::EmailVerifyCode, verify));
      });
  if (err) return err;
  Print("Origin email verified successful\n");

  // The new address must not belong to another account; the manager checks its code while
  // binding it.
  if (auto err = SendEmailCode(*manager, flags.newEmail, true)) return err;
  err = AskUntilAccepted(reader,
                         "Enter verification code for new email (or 'quit' to cancel): ", kCanceled,
                         [&](const std::string& code) {
                           // Printed before the manager has seen the code.
                           Print("New email verified successful\n");
                           manager::WebManager::AdminUser::SetEmailRequest request;
                           request.set_username(flags.username);
                           request.set_email(flags.newEmail);
                           request.set_email_code(code);
                           // This call makes the change itself, so an accepted code means the new
                           // address is already bound and no further step follows the dialogue.
                           return Verified(manager->Try(&Stub::SetAdminUserEmail, request));
                         });
  if (err) return err;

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
  cmd->notes = std::string(
                   "Asks on standard input twice: the manager e-mails a verification code to "
                   "--old-email, and the command asks for it; once it is accepted, the same for "
                   "--new-email. ") +
               kCodeAnswer;
  // The lambda shares ownership of the flags, which the command still needs after this function
  // has returned.
  cmd->run = [flags] { return runModifyAdminEmail(*flags); };
  return cmd;
}

}  // namespace redidore
