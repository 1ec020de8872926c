/*
 * Checks user input for account type and expiration date before it is used. IsCalendarDate
 * verifies the shape first, then the digits, then the ranges, since each step relies on the one
 * before.
 */
#include "manager/cmd/user.h"

namespace redidore {
namespace {

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return !text.empty();
}

// Expects digits only and does not guard against overflow; the callers pass at most four.
int Number(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

bool IsCalendarDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  const std::string_view year = text.substr(0, 4), month = text.substr(5, 2), day = text.substr(8);
  if (!AllDigits(year) || !AllDigits(month) || !AllDigits(day)) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int m = Number(month), d = Number(day);
  if (m < 1 || m > 12 || d < 1) return false;
  // The month was checked above, so the index stays within the table. 2024-02-29 passes, while
  // 2023-02-29 exceeds 28 and fails.
  const int last = m == 2 && IsLeapYear(Number(year)) ? 29 : kDays[m - 1];
  return d <= last;
}

// An empty text passes here; ValidateUserType rejects it for shortTerm but does not check the
// format itself.
MaybeError ValidateExpireTime(const std::string& expireTime) {
  if (!expireTime.empty() && !IsCalendarDate(expireTime)) {
    return Fail("invalid expire time format. Please use YYYY-MM-DD");
  }
  return {};
}

MaybeError ValidateUserType(const std::string& userType, const std::string& expireTime) {
  if (userType != "regular" && userType != "shortTerm") {
    return Fail("invalid user type. Must be one of: regular, shortTerm");
  }
  if (userType == "shortTerm" && expireTime.empty()) {
    return Fail("user type is not regular. Must set an expiration time");
  }
  return {};
}

}  // namespace redidore
