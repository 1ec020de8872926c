#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"
#include "manager/cmd/prompt.h"
#include "manager/cmd/token.h"

namespace redidore {

namespace {

struct loginFlags {
  std::string username;
  std::string password;
};

MaybeError runLogin(const loginFlags& flags) {
  const Manager manager = Manager::Anonymous();
  manager::WebManager::AdminUser::LoginRequest request;
  request.set_username(flags.username);
  request.set_password(flags.password);
  manager::WebManager::AdminUser::LoginResponse reply;
  if (auto status = manager.Call(&Stub::AdminUserLogin, request, &reply); !status.ok()) {
    return CallError("login failed: ", status);
  }

  std::string accessToken = reply.access_token();
  if (reply.mfa()) {
    LineReader reader;
    for (;;) {
      std::string code;
      if (auto err = reader.Ask(
              "Your account is protected by MFA.\n Please enter your verification code (or "
              "'quit' to cancel): ",
              "login canceled by user", code)) {
        return err;
      }
      manager::Common::Mfa::Login mfa;
      mfa.set_username(flags.username);
      mfa.set_mfa_code(code);
      manager::Common::User::Token token;
      if (auto status = manager.Call(&Stub::MfaLogin, mfa, &token); !status.ok()) {
        Printf("MFA verification failed: %s\nPlease try again or type 'quit' to cancel\n",
               FullErrorText(status).c_str());
        continue;
      }
      accessToken = token.access_token();
      break;
    }
  }

  Printf("Successfully logged in as %s\n", flags.username.c_str());
  if (auto err = SaveTokens(accessToken, reply.refresh_token())) {
    return Fail("failed to save tokens: " + err->message);
  }
  return {};
}

}  // namespace

std::unique_ptr<Command> newLoginCmd() {
  auto flags = std::make_shared<loginFlags>();
  auto cmd = std::make_unique<Command>("login", "Login to the system",
                                       "Login to the system using username and password "
                                       "credentials.");
  cmd->TextFlag(&flags->username, "username", "u", "Username for login").Required();
  cmd->TextFlag(&flags->password, "password", "p", "Password for login").Required();
  cmd->run = [flags] { return runLogin(*flags); };
  return cmd;
}

}  // namespace redidore
