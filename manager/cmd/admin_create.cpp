/*
 * Creates an admin account on the manager. The flags are bound to one shared struct, which
 * validateCreateAdmin checks and runCreateAdmin turns into a request. Without an e-mail address a
 * single call creates the account. With one, a code is sent first, and the same request is then
 * tried with each code the user enters.
 */
#include <string>

#include "manager/cmd/admin.h"
#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/messages.h"
#include "manager/cmd/notes.h"
#include "manager/cmd/output.h"
#include "manager/cmd/prompt.h"

namespace redidore {

namespace {

// adminType starts at 1, so a privileged admin (0) has to be asked for explicitly. isFirst is kept
// as text, and only "true" has an effect.
struct createAdminFlags {
  std::string username;
  std::string password;
  std::string email;
  int32_t adminType = 1;
  std::string isFirst;
};

MaybeError validateCreateAdmin(const createAdminFlags& flags) {
  // Counted in bytes: a single two-byte letter is long enough.
  if (flags.username.size() < 2) {
    return Fail("admin name too short. Must have at least 2 characters");
  }
  if (flags.adminType != 0 && flags.adminType != 1) {
    return Fail("invalid admin type. Must be one of: 0, 1");
  }
  // Type 0 must go through the code dialogue in runCreateAdmin, which is entered only when an
  // e-mail address is present. Type 1 may leave the address out.
  if (flags.adminType == 0 && flags.email.empty()) {
    return Fail(
        "no email address available. To create a privileged admin, email verification must be "
        "made");
  }
  return {};
}

MaybeError runCreateAdmin(const createAdminFlags& flags) {
  // The first admin of a new manager is created before anybody can have logged in: the call
  // carries an empty authorization value and no token file is read.
  const bool isFirst = flags.isFirst == "true";
  auto manager = isFirst ? Manager::FirstAdmin() : Manager::LoggedIn();
  if (!manager) return manager.error();

  manager::WebManager::AdminUser::CreateRequest request;
  request.set_username(flags.username);
  request.set_password(flags.password);
  request.set_email(flags.email);
  request.set_permission(flags.adminType);
  request.set_is_first(isFirst);

  if (flags.email.empty()) {
    // Try hands back the failure itself, so a broken password rule can be answered with the full
    // list of rules before the general message is formed.
    if (auto created = manager->Try(&Stub::CreateAdminUser, request); !created) {
      if (BreaksPasswordRule(created.error())) return Fail(kPasswordRules);
      return CallError("admin creation failed: %v", created.error().status);
    }
  } else {
    if (auto err = SendEmailCode(*manager, flags.email, false)) return err;
    // The code is sent once; a failed creation asks for it again.
    LineReader reader;
    auto err = AskUntilAccepted(
        reader, "Enter verification code for new admin email (or 'quit' to cancel): ",
        "admin creation canceled by user", [&](const std::string& code) {
          // The request is shared by all attempts and only its code is overwritten; the other
          // fields were filled once above.
          request.set_email_code(code);
          auto created = manager->Try(&Stub::CreateAdminUser, request);
          if (created) return Attempt::Accepted();
          // This case is recognised by the wording of the manager's error, so the search text must
          // match that wording exactly. Another code would not cure a taken address or a bad
          // password, which is why both return Failed and not Refused.
          if (created.error().Full().find("is bind by other user") != std::string::npos) {
            return Attempt::Failed(
                Error{"email already binded by other user, please use another email"});
          }
          if (BreaksPasswordRule(created.error())) return Attempt::Failed(Error{kPasswordRules});
          return Attempt::Refused("admin creation failed: " + created.error().Short());
        });
    if (err) return err;
  }

  Print("Successfully created user named '" + flags.username + "'\n");
  return {};
}

}  // namespace

// Both lambdas hold a copy of the shared_ptr. The flags therefore outlive this function, as they
// must, because AddFlag was given raw pointers into them.
std::unique_ptr<Command> newCreateAdminCmd() {
  auto flags = std::make_shared<createAdminFlags>();
  auto cmd = std::make_unique<Command>(
      "create", "Create admin user",
      "Create an admin user specifying username, password, admin type.\n\t\tDefault admin type is "
      "\"1\", can manage service node only.\n\t\tprivileged admin type is \"0\", can manage users "
      "and networks. Requires email verification");
  cmd->AddFlag(&flags->username, "username", "u", "Username for new admin").Required();
  cmd->AddFlag(&flags->password, "password", "p", "Password for new admin").Required();
  cmd->AddFlag(&flags->email, "email", "e", "verification email");
  cmd->AddFlag(&flags->adminType, "admin-type", "a",
               "admin type (0: all access; 1:access for service node only)")
      .Values({"0", "1"});
  cmd->AddFlag(&flags->isFirst, "first", "f", "if first time creating a manager, input 'true'")
      .Values({"true"});
  cmd->notes = std::string(
                   "Asks on standard input when --email is given: the manager e-mails a "
                   "verification code to that address, and the command asks for it. ") +
               kCodeAnswer;
  cmd->validate = [flags] { return validateCreateAdmin(*flags); };
  cmd->run = [flags] { return runCreateAdmin(*flags); };
  return cmd;
}

}  // namespace redidore
