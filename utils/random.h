#pragma once

// Secrets drawn from the system's random source (getrandom): every call reads fresh bytes from
// the kernel, so that no secret follows from another one that a caller has seen.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "utils/error.h"

namespace redidore {

// Fills `out` from the system's random source.
MaybeError RandomBytes(std::span<unsigned char> out);

// `length` characters, each drawn uniformly and on its own from `alphabet` (at most 256
// characters, none repeated).
Result<std::string> RandomText(size_t length, std::string_view alphabet);

}  // namespace redidore
