#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace redidore {

// Splits `text` at every `separator` and drops the empty pieces. Pieces are not trimmed.
std::vector<std::string> SplitFilterEmpty(std::string_view text, char separator);

}  // namespace redidore
