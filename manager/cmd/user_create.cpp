/*
 * Creates one regular user from command-line flags. The factory allocates a flags struct, gives
 * AddFlag pointers into it, and lets the validate and run closures share ownership, so those
 * pointers stay good for as long as the command holds the closures. Validation looks at the flag
 * values alone, while the run step first gets a logged-in manager, then sends a single request and
 * turns a refusal into a message.
 */
#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/messages.h"
#include "manager/cmd/output.h"
#include "manager/cmd/user.h"

namespace redidore {

namespace {

struct createUserFlags {
  std::string username;
  std::string password;
  std::string userType = "regular";
  std::string groupName;
  std::string expireTime;
};

// The first failing check decides the message: a one-byte name with a malformed date is reported
// for its length only. The date's form is settled before the type check asks whether a date is
// needed at all.
MaybeError validateCreateUser(const createUserFlags& flags) {
  // Counted in bytes: a single two-byte letter is long enough.
  if (flags.username.size() < 2) {
    return Fail("username too short. Must have at least 2 characters");
  }
  if (auto err = ValidateExpireTime(flags.expireTime)) return err;
  if (!flags.expireTime.empty() && flags.userType == "regular") {
    // Only a note: the date is still sent.
    Print("The chosen user type is `regular`, expire time will be ignored\n");
  }
  return ValidateUserType(flags.userType, flags.expireTime);
}

MaybeError runCreateUser(const createUserFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();

  manager::WebManager::RegularUser::CreateRequest request;
  request.set_username(flags.username);
  request.set_password(flags.password);
  request.set_user_type(flags.userType);
  request.set_expire_time(flags.expireTime);
  request.set_user_group(flags.groupName);

  // Try is used here because the error itself is needed: a refusal over the password gets the text
  // of the password rules, and other failures are reported with their status.
  if (auto created = manager->Try(&Stub::CreateRegularUser, request); !created) {
    if (BreaksPasswordRule(created.error())) return Fail(kPasswordRules);
    return CallError("user creation failed: %v", created.error().status);
  }
  Print("Successfully created user named '" + flags.username + "'\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newCreateUserCmd() {
  auto flags = std::make_shared<createUserFlags>();
  auto cmd = std::make_unique<Command>("create", "Create regular user",
                                       "Create a regular user specifying username, password, user "
                                       "type and user group name to join");
  cmd->AddFlag(&flags->username, "username", "u", "Username for new user").Required();
  cmd->AddFlag(&flags->password, "password", "p", "Password for new user").Required();
  cmd->AddFlag(&flags->groupName, "group-name", "g", "User group name to join").Names("user-group");
  cmd->AddFlag(&flags->userType, "user-type", "t", "User type (regular, shortTerm)")
      .Values({"regular", "shortTerm"});
  cmd->AddFlag(&flags->expireTime, "expire", "", "Expiration date (YYYY-MM-DD)");
  cmd->validate = [flags] { return validateCreateUser(*flags); };
  cmd->run = [flags] { return runCreateUser(*flags); };
  return cmd;
}

}  // namespace redidore
