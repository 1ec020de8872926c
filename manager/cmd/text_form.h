#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace redidore {
namespace text_form {

// The number types of the schema's fields.
template <typename T>
concept Number =
    std::same_as<T, int32_t> || std::same_as<T, int64_t> || std::same_as<T, uint32_t> ||
    std::same_as<T, uint64_t> || std::same_as<T, float> || std::same_as<T, double>;

// The pieces the generated field walk is made of. Each appends `label` (the field's name, a colon
// and a blank), the value and one blank.
//
// Whole numbers as they are; floating point in its shortest form that reads back the same, every
// NaN as "nan".
template <Number T>
void AppendNumber(std::string_view label, T value, std::string& out);
// Quoted, with quotes, backslashes and control characters escaped; UTF-8 text is kept.
void AppendString(std::string_view label, std::string_view value, std::string& out);
// Quoted, with every byte outside printable ASCII escaped in octal.
void AppendBytes(std::string_view label, std::string_view value, std::string& out);

// Whether a floating-point field without presence is set: any value but +0.0 (its bits decide,
// as they decide whether it is sent).
inline bool IsSet(float value) { return std::bit_cast<uint32_t>(value) != 0; }
inline bool IsSet(double value) { return std::bit_cast<uint64_t>(value) != 0; }

// Removes the blank the last field left.
void EndFields(std::string& out, size_t start);

}  // namespace text_form
}  // namespace redidore

// AppendFields(message, out) for every message type of the schema.
#include "proto/manager/message.text_form.h"

namespace redidore {

// The one-line text form of a message: its non-default fields in field-number order (unknown
// fields are left out), a nested message as `name: { ... }`; "<nil>" for an absent message.
template <typename Message>
void AppendTextForm(const Message* message, std::string& out) {
  if (message == nullptr) {
    out.append("<nil>");
    return;
  }
  const size_t start = out.size();
  text_form::AppendFields(*message, out);
  text_form::EndFields(out, start);
}

template <typename Message>
std::string TextForm(const Message* message) {
  std::string out;
  AppendTextForm(message, out);
  return out;
}

// The list form of messages (a repeated message field), each in its one-line text form.
template <typename Messages>
std::string MessageListForm(const Messages& messages) {
  std::string out = "[";
  bool first = true;
  for (const auto& message : messages) {
    if (!first) out.push_back(' ');
    first = false;
    AppendTextForm(&message, out);
  }
  out.push_back(']');
  return out;
}

}  // namespace redidore
