#pragma once

#include <string>
#include <string_view>

namespace redidore {

// Whether `a` and `b` are equal when ASCII letters are compared without regard to case.
bool EqualFold(std::string_view a, std::string_view b);

// `text` in double quotes, with quotes, backslashes and control characters escaped
// ("\"a\\tb\"").
std::string Quote(std::string_view text);

}  // namespace redidore
