/*
 * Reads the system clock as whole seconds since the epoch and formats such a count as local time
 * through a fixed stack buffer.
 */
#include "utils/clock.h"

#include <chrono>
#include <ctime>

namespace redidore {

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string LocalTime(std::int64_t t, const char* format) {
  const std::time_t time = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&time, &tm);
  char buffer[64];
  return std::string(buffer, std::strftime(buffer, sizeof buffer, format, &tm));
}

}  // namespace redidore
