#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// The one reading of the wall clock, and its local form.

namespace redidore {

// The current time in Unix seconds.
std::int64_t UnixNow();

// The Unix time `t` broken down in the local time zone, with the zone's offset east of UTC in
// seconds (tm_gmtoff) and its abbreviation (tm_zone).
std::tm LocalFields(std::int64_t t);

// `fields` formatted by strftime's `format` (empty when the result would pass 255 bytes).
std::string FormatFields(const std::tm& fields, const char* format);

// The Unix time `t` in the local time zone, formatted by strftime's `format`.
std::string LocalTime(std::int64_t t, const char* format);

// An offset east of UTC, in seconds, as a sign, two digits of hours and two of minutes, with
// `separator` between them: "+0530", or "+05:30" with ":".
std::string ZoneOffset(long seconds, std::string_view separator = "");

}  // namespace redidore
