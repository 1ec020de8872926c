#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

// The one error value and the one value-or-error type of the whole tree: the client, the logging
// module and the sandbox manager all report failures through these.

namespace redidore {

// A failure travels as a value holding the one line of text the user will see.
struct Error {
  std::string message;
};

// The outcome of an operation that produces nothing: empty on success, the error otherwise.
// Read it as "maybe an error": `if (auto err = Save()) return err;`.
class [[nodiscard]] MaybeError : public std::optional<Error> {
 public:
  using std::optional<Error>::optional;
};

inline MaybeError Fail(std::string message) { return Error{std::move(message)}; }

// A command's message with its cause in place of "%v" ("failed to x: %v" + "denied").
Error WithCause(std::string_view format, std::string_view cause);

// A value or the error that kept it from being made, shaped like std::expected:
//   auto tokens = LoadTokens();
//   if (!tokens) return tokens.error();
//   use(tokens->AccessToken);
template <typename T, typename E = Error>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<T, E>);

 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}
  // Anything that converts to the value (a derived class's pointer, a literal), as std::expected.
  template <typename U>
  requires(std::is_convertible_v<U&&, T> && !std::is_convertible_v<U&&, E> &&
           !std::is_same_v<std::remove_cvref_t<U>, T> &&
           !std::is_same_v<std::remove_cvref_t<U>, Result>) Result(U&& value)
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

// A result that refers to a value kept elsewhere, for as long as that value lives.
template <typename T, typename E>
class [[nodiscard]] Result<T&, E> {
 public:
  Result(T& value) : state_(std::in_place_index<0>, &value) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() const { return *std::get<0>(state_); }
  T& operator*() const { return value(); }
  T* operator->() const { return &value(); }

  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T*, E> state_;
};

}  // namespace redidore
