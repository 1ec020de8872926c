#pragma once

#include <string>
#include <string_view>

#include "utils/error.h"

namespace redidore {

// Whether `text` is a calendar date written YYYY-MM-DD in ASCII digits, the day existing in its
// month (29 February only in leap years), with nothing before or after.
bool IsCalendarDate(std::string_view text);

// An expiry date, when given, must be a calendar date.
MaybeError ValidateExpireTime(const std::string& expireTime);

// The user type is "regular" or "shortTerm", exactly; a shortTerm user needs an expiry date.
MaybeError ValidateUserType(const std::string& userType, const std::string& expireTime);

}  // namespace redidore
