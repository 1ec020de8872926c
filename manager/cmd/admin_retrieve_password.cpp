/*
 * Resets an admin's password by means of a code sent to the account's e-mail address. After the
 * login check the code is sent, then each code entered goes to the manager together with the new
 * password until one attempt is accepted or the dialogue ends with an error.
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

struct retrieveAdminPasswordFlags {
  std::string password;
  std::string email;
};

MaybeError runRetrieveAdminPassword(const retrieveAdminPasswordFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();

  // If sending fails the command ends here, before the user is asked for a code.
  if (auto err = SendEmailCode(*manager, flags.email, false)) return err;

  // The code is sent once; a failed reset asks for it again.
  LineReader reader;
  auto err = AskUntilAccepted(
      reader, "Enter verification code for admin email (or 'quit' to cancel): ",
      "password retrieval canceled by user", [&](const std::string& code) {
        manager::WebManager::AdminUser::PasswordFoundRequest request;
        request.set_email(flags.email);
        request.set_code(code);
        // Code and password travel in one request, so there is no separate verification step. A
        // refusal for any reason shows the full error and leads back to the question for the code.
        request.set_new_password(flags.password);
        auto reply = manager->Try(&Stub::RetrieveAdminPassword, request);
        if (!reply) return Attempt::Refused("Reset password failed: " + reply.error().Full());
        return Attempt::Accepted();
      });
  if (err) return err;

  Print("Successfully reset password for email '" + flags.email + "'\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newRetrieveAdminPasswordCmd() {
  auto flags = std::make_shared<retrieveAdminPasswordFlags>();
  auto cmd = std::make_unique<Command>(
      "retrieve-pwd", "Retrieve admin password",
      "Retrieve (reset) admin password by using verification code send to email");
  cmd->AddFlag(&flags->password, "password", "p", "Password for new admin").Required();
  cmd->AddFlag(&flags->email, "email", "e", "verification email").Required();
  cmd->notes = std::string(
                   "Asks on standard input: the manager e-mails a verification code to --email, "
                   "and the command asks for it. ") +
               kCodeAnswer;
  // The lambda's copy of the shared_ptr keeps the flags valid for the pointers given to AddFlag.
  cmd->run = [flags] { return runRetrieveAdminPassword(*flags); };
  return cmd;
}

}  // namespace redidore
