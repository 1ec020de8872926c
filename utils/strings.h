#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace redidore {

// Whether `a` and `b` are equal when ASCII letters are compared without regard to case.
bool EqualFold(std::string_view a, std::string_view b);

// `text` in double quotes, with quotes, backslashes and control characters escaped
// ("\"a\\tb\"").
std::string Quote(std::string_view text);

// Whether `word` is one of `words`: OneOf(unit, {"mb", "gb"}), or any range of texts.
template <typename Words = std::initializer_list<std::string_view>>
bool OneOf(std::string_view word, const Words& words) {
  for (std::string_view each : words) {
    if (each == word) return true;
  }
  return false;
}

// The list form of texts: the items of any range of texts separated by single blanks inside
// square brackets ("[a b c]").
template <typename Items>
void AppendListForm(const Items& items, std::string& out) {
  out.push_back('[');
  bool first = true;
  for (std::string_view item : items) {
    if (!first) out.push_back(' ');
    first = false;
    out.append(item);
  }
  out.push_back(']');
}

template <typename Items>
std::string ListForm(const Items& items) {
  std::string out;
  AppendListForm(items, out);
  return out;
}

}  // namespace redidore
