#pragma once

#include <string_view>

#include "utils/error.h"

namespace redidore {

// What user-group create and update check before their access-control fields (checked by the
// flag group): every comma-separated network-group ID (empty pieces included) a signed 64-bit
// decimal number.
MaybeError ValidateUserGroup(std::string_view networkGroups);

}  // namespace redidore
