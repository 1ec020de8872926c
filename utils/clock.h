#pragma once

#include <cstdint>
#include <string>

// The one reading of the wall clock, and its local form.

namespace redidore {

// The current time in Unix seconds.
std::int64_t UnixNow();

// The Unix time `t` in the local time zone, formatted by strftime's `format` (empty when the
// result would pass 63 bytes).
std::string LocalTime(std::int64_t t, const char* format);

}  // namespace redidore
