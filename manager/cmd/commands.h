#pragma once

#include <memory>

#include "manager/cmd/command.h"

namespace redidore {

// Commands directly under the root.
std::unique_ptr<Command> newLoginCmd();
std::unique_ptr<Command> newLogoutCmd();
std::unique_ptr<Command> newResetPasswordCmd();
std::unique_ptr<Command> newModifyPasswordCmd();
std::unique_ptr<Command> newGetVersionCmd();

// The user group.
std::unique_ptr<Command> newCreateUserCmd();
std::unique_ptr<Command> newCreateBatchCmd();
std::unique_ptr<Command> newDeleteUserCmd();
std::unique_ptr<Command> newListUserCmd();
std::unique_ptr<Command> newCreateUserAccessControlCmd();
std::unique_ptr<Command> newDeleteUserAcessControlCmd();
std::unique_ptr<Command> newGetRegularUserInfoCmd();

// The admin group.
std::unique_ptr<Command> newCreateAdminCmd();
std::unique_ptr<Command> newDeleteAdminCmd();
std::unique_ptr<Command> newListAdminCmd();
std::unique_ptr<Command> newRetrieveAdminPasswordCmd();
std::unique_ptr<Command> newModifyAdminEmailCmd();
std::unique_ptr<Command> newGetAdminUserInfoCmd();

// The user-group group.
std::unique_ptr<Command> newCreateUserGroupCmd();
std::unique_ptr<Command> newDeleteUserGroupCmd();
std::unique_ptr<Command> newListUserGroupCmd();
std::unique_ptr<Command> newUpdateUserGroupCmd();

}  // namespace redidore
