#pragma once

#include <string>

#include "manager/cmd/call.h"
#include "utils/error.h"

// Code shared by the admin commands.

namespace redidore {

// Asks the manager to send a verification code to `email`; `checkOccupied` makes it refuse an
// address already bound to an account. Fails with "failed to send email code: <description>".
MaybeError SendEmailCode(const Manager& manager, const std::string& email, bool checkOccupied);

}  // namespace redidore
