#pragma once

#include <optional>
#include <string>
#include <utility>

namespace redidore {

// A failure travels as a value holding the one line of text the user will see.
struct Error {
  std::string message;
};

// No value means success.
using MaybeError = std::optional<Error>;

inline MaybeError Fail(std::string message) { return Error{std::move(message)}; }

}  // namespace redidore
