#pragma once

#include <string>
#include <string_view>

namespace redidore {

// How the system's error text starts: with a small letter, as a cause inside a longer line
// reads ("open x: no such file or directory"), or as the system writes it ("No such file or
// directory").
enum class TextCase { kLower, kAsWritten };

// The system's text for the error number `err`.
std::string SystemErrorText(int err, TextCase start = TextCase::kLower);

// "<op> <path>: <reason>" ("open /x/tokens.json: permission denied").
std::string OsError(std::string_view op, std::string_view path, int err);

}  // namespace redidore
