/*
 * Logs in with a username and password, asks for an MFA code when the manager's reply calls for
 * one, and saves the resulting tokens. The login call runs on an anonymous manager, since no login
 * exists yet, and the MFA step uses that same manager. An access token passes the printable ASCII
 * check before anything is saved, whichever step it came from.
 */
#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/notes.h"
#include "manager/cmd/output.h"
#include "manager/cmd/prompt.h"
#include "manager/cmd/token.h"
#include "utils/strings.h"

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
  auto reply = manager.Call(&Stub::AdminUserLogin, request, "login failed: %v");
  if (!reply) return reply.error();

  // A copy, because the MFA step may put another access token in its place; the refresh token
  // saved below is still the one from this first reply.
  std::string accessToken = reply->access_token();
  if (reply->mfa()) {
    LineReader reader;
    auto err = AskUntilAccepted(
        reader,
        "Your account is protected by MFA.\n Please enter your verification code (or 'quit' to "
        "cancel): ",
        "login canceled by user", [&](const std::string& code) {
          manager::Common::Mfa::Login mfa;
          mfa.set_username(flags.username);
          mfa.set_mfa_code(code);
          // A refused code is handed back to the prompt as an answer to ask again for, so it does
          // not end the command as a failed password login does.
          auto token = manager.Try(&Stub::MfaLogin, mfa);
          if (!token) return Attempt::Refused("MFA verification failed: " + token.error().Full());
          accessToken = token->access_token();
          return Attempt::Accepted();
        });
    // Reached without an accepted code, for instance after 'quit'; returning here leaves the saved
    // tokens untouched.
    if (err) return err;
  }

  // The token goes back as the value of a call's metadata, which carries printable ASCII only:
  // a token with anything else could never be sent, and saving it would lock every command out.
  if (!IsPrintableAscii(accessToken)) {
    return Fail(
        "login failed: the manager sent an access token that cannot be used (it holds "
        "characters other than printable ASCII)");
  }
  Print("Successfully logged in as " + flags.username + "\n");
  if (auto err = SaveTokens(accessToken, reply->refresh_token())) {
    return Fail("failed to save tokens: " + err->message);
  }
  return {};
}

}  // namespace

std::unique_ptr<Command> newLoginCmd() {
  // The flags are bound by address and filled in after this function has returned; the copy of the
  // shared pointer held by `run` keeps them alive until then.
  auto flags = std::make_shared<loginFlags>();
  auto cmd = std::make_unique<Command>("login", "Login to the system",
                                       "Login to the system using username and password "
                                       "credentials.");
  cmd->AddFlag(&flags->username, "username", "u", "Username for login").Required();
  cmd->AddFlag(&flags->password, "password", "p", "Password for login").Required();
  cmd->notes = std::string(
                   "Asks on standard input when the account is protected by MFA: the command "
                   "asks for the account's MFA verification code. ") +
               kCodeAnswer;
  cmd->run = [flags] { return runLogin(*flags); };
  return cmd;
}

}  // namespace redidore
