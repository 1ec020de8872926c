#include "utils/clock.h"

#include <chrono>

namespace redidore {

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::tm LocalFields(std::int64_t t) {
  const std::time_t time = static_cast<std::time_t>(t);
  std::tm fields{};
  localtime_r(&time, &fields);
  return fields;
}

std::string FormatFields(const std::tm& fields, const char* format) {
  char buffer[256];
  return std::string(buffer, std::strftime(buffer, sizeof buffer, format, &fields));
}

std::string LocalTime(std::int64_t t, const char* format) {
  return FormatFields(LocalFields(t), format);
}

std::string ZoneOffset(long seconds, std::string_view separator) {
  const long off = seconds < 0 ? -seconds : seconds;
  std::string out(1, seconds < 0 ? '-' : '+');
  const long hours = off / 3600;
  if (hours < 10) out.push_back('0');
  out.append(std::to_string(hours)).append(separator);
  const long minutes = off / 60 % 60;
  out.push_back(static_cast<char>('0' + minutes / 10));
  out.push_back(static_cast<char>('0' + minutes % 10));
  return out;
}

}  // namespace redidore
