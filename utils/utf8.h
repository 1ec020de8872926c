#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace redidore {

// Number of code points in `text`; each byte of an invalid sequence counts as one.
size_t CodePointCount(std::string_view text);

// Removes leading and trailing white space as Unicode defines it (ASCII blanks, NEL, NBSP and
// the space separators).
std::string_view TrimSpace(std::string_view text);

}  // namespace redidore
