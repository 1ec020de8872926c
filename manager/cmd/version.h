#pragma once

#include <string_view>

namespace redidore {

// The version `version` reports; the build reads it from here for the packages and the manual.
inline constexpr std::string_view kVersion = "25.0.6.322";

}  // namespace redidore
