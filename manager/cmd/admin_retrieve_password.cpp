#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"
#include "manager/cmd/prompt.h"

namespace redidore {

namespace {

struct retrieveAdminPasswordFlags {
  std::string password;
  std::string email;
};

MaybeError runRetrieveAdminPassword(const retrieveAdminPasswordFlags& flags) {
  Manager manager;
  if (auto err = Manager::LoggedIn(manager)) return err;

  if (auto err = SendEmailCode(manager, flags.email, false)) return err;

  // The code is sent once; a failed reset asks for it again.
  LineReader reader;
  for (;;) {
    std::string code;
    if (auto err = reader.Ask("Enter verification code for admin email (or 'quit' to cancel): ",
                              "password retrieval canceled by user", code)) {
      return err;
    }
    manager::WebManager::AdminUser::PasswordFoundRequest request;
    request.set_email(flags.email);
    request.set_code(code);
    request.set_new_password(flags.password);
    manager::Empty reply;
    const grpc::Status status = manager.Call(&Stub::RetrieveAdminPassword, request, &reply);
    if (status.ok()) break;
    Printf("Reset password failed: %s\nPlease try again or type 'quit' to cancel\n",
           FullErrorText(status).c_str());
  }

  Printf("Successfully reset password for email '%s'\n", flags.email.c_str());
  return {};
}

}  // namespace

std::unique_ptr<Command> newRetrieveAdminPasswordCmd() {
  auto flags = std::make_shared<retrieveAdminPasswordFlags>();
  auto cmd = std::make_unique<Command>(
      "retrieve-pwd", "Retrieve admin password",
      "Retrieve (reset) admin password by using verification code send to email");
  cmd->TextFlag(&flags->password, "password", "p", "Password for new admin").Required();
  cmd->TextFlag(&flags->email, "email", "e", "verification email").Required();
  cmd->run = [flags] { return runRetrieveAdminPassword(*flags); };
  return cmd;
}

}  // namespace redidore
