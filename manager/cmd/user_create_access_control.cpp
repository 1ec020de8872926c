/*
 * Gives an existing user name an access rule. The rule's flags are registered by
 * AddAccessControlFlags and later turned into a message by BuildAccessControl, with one
 * AccessControlFlags member carrying the values between the two.
 */
#include <string>

#include "manager/cmd/access_control.h"
#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"

namespace redidore {

namespace {

struct createUserAccessControlFlags {
  std::string username;
  AccessControlFlags access;
};

// A missing login returns before a request is built, and success is printed only once the call has
// returned a reply.
MaybeError runCreateUserAccessControl(const createUserAccessControlFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  manager::WebManager::RegularUser::AccessControlRequest request;
  request.set_username(flags.username);
  *request.mutable_access_control() = BuildAccessControl(flags.access);
  auto reply = manager->Call(&Stub::CreateRegularUserAccessControl, request,
                             "user access control creation failed: %v");
  if (!reply) return reply.error();
  Print("Successfully created access control for user named '" + flags.username + "'\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newCreateUserAccessControlCmd() {
  auto flags = std::make_shared<createUserAccessControlFlags>();
  auto cmd = std::make_unique<Command>(
      "create-access-control", "Create regular user access control",
      "Create access control for a regular user, set limit type and limit time");
  cmd->AddFlag(&flags->username, "username", "u", "Username to create access control")
      .Required()
      .Names("user");
  // The flag group fills a member of the shared struct, so the closure below must keep holding
  // that struct. No validate step is set in this factory, since the flag group checks its own
  // fields.
  AddAccessControlFlags(*cmd, flags->access);
  cmd->run = [flags] { return runCreateUserAccessControl(*flags); };
  return cmd;
}

}  // namespace redidore
