#pragma once

#include <optional>
#include <string>

namespace kx {

// A failure travels as a value holding its one line of text.
struct Error {
  std::string message;
};

// No value means success.
using MaybeError = std::optional<Error>;

// A value, or the error that kept it from being made.
template <class T>
struct [[nodiscard]] Result {
  T value{};
  MaybeError err;
};

}  // namespace kx
