#pragma once

#include <string>
#include <string_view>

namespace redidore {

// The system's text for the error number `err`, starting in lower case ("no such file or
// directory").
std::string SystemErrorText(int err);

// "<op> <path>: <reason>" ("open /x/tokens.json: permission denied").
std::string OsError(std::string_view op, std::string_view path, int err);

}  // namespace redidore
