#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"
#include "manager/cmd/prompt.h"

namespace redidore {

namespace {

struct createAdminFlags {
  std::string username;
  std::string password;
  std::string email;
  int32_t adminType = 1;
  std::string isFirst;
};

constexpr const char* kPasswordRules =
    "password must have at least 6 digits and at most 128 digits; if using special characters, "
    "choose from '!', '@', '$', '.', '-', '_'";

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

MaybeError validateCreateAdmin(const createAdminFlags& flags) {
  // Counted in bytes: a single two-byte letter is long enough.
  if (flags.username.size() < 2) {
    return Fail("admin name too short. Must have at least 2 characters");
  }
  if (flags.adminType != 0 && flags.adminType != 1) {
    return Fail("invalid admin type. Must be one of: 0, 1");
  }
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
    if (auto created = manager->Try(&Stub::CreateAdminUser, request); !created) {
      if (Contains(created.error().Full(), "regexp pattern")) return Fail(kPasswordRules);
      return CallError("admin creation failed: %v", created.error().status);
    }
  } else {
    if (auto err = SendEmailCode(*manager, flags.email, false)) return err;
    // The code is sent once; a failed creation asks for it again.
    LineReader reader;
    for (;;) {
      auto code = reader.Ask("Enter verification code for new admin email (or 'quit' to cancel): ",
                             "admin creation canceled by user");
      if (!code) return code.error();
      request.set_email_code(*code);
      auto created = manager->Try(&Stub::CreateAdminUser, request);
      if (created) break;
      const std::string full = created.error().Full();
      if (Contains(full, "is bind by other user")) {
        return Fail("email already binded by other user, please use another email");
      }
      if (Contains(full, "regexp pattern")) return Fail(kPasswordRules);
      Print("admin creation failed: " + created.error().Short() +
            "\nPlease try again or type 'quit' to cancel\n");
    }
  }

  Print("Successfully created user named '" + flags.username + "'\n");
  return {};
}

}  // namespace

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
  cmd->validate = [flags] { return validateCreateAdmin(*flags); };
  cmd->run = [flags] { return runCreateAdmin(*flags); };
  return cmd;
}

}  // namespace redidore
