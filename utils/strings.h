#pragma once

#include <cstdarg>
#include <initializer_list>
#include <string>
#include <string_view>

namespace redidore {

// `c`, or its lower-case letter when it is an ASCII capital; other bytes stay as they are.
inline char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}
// `text` with each ASCII capital made lower case.
std::string LowerAscii(std::string_view text);

// Whether `a` and `b` are equal when ASCII letters are compared without regard to case.
bool EqualFold(std::string_view a, std::string_view b);

// Whether every byte of `text` is printable ASCII (from the blank to "~"), as the value of a
// call's metadata must be.
bool IsPrintableAscii(std::string_view text);

// Whether `c` is an ASCII control character (below the blank, or DEL).
inline bool IsAsciiControl(char c) {
  return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7f;
}

// `text` with quotes, backslashes and ASCII control characters escaped ("a\\tb" for a tab);
// every other byte is kept as it is.
std::string EscapeControls(std::string_view text);

// EscapeControls in double quotes ("\"a\\tb\"").
std::string QuoteControls(std::string_view text);

// A floating-point number with the fewest digits that read back to it, in one of three forms:
// 'e' (d.ddde+XX, at least two exponent digits), 'f' (no exponent), or 'g' ('e' when the
// decimal exponent is below -4 or at least 6, else 'f'). NaN, +Inf and -Inf as such.
std::string FloatText(double v, char form = 'g');

// printf into a string.
std::string Sprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string VSprintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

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
