#pragma once

#include <string_view>

#include "manager/cmd/access_control.h"
#include "utils/error.h"

namespace redidore {

// What user-group create and update check: every comma-separated network-group ID (empty pieces
// included) a signed 64-bit decimal number, then the access-control fields.
MaybeError ValidateUserGroup(std::string_view networkGroups, const AccessControlFlags& access);

}  // namespace redidore
