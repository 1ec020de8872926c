/*
 * Compares, checks and quotes texts byte by byte, and formats printf style into a string. Letter
 * case goes through the one-character LowerAscii, so the locale plays no part and bytes from 0x80
 * up must match exactly.
 */
#include "utils/strings.h"

#include <cstdio>

namespace redidore {

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool IsPrintableAscii(std::string_view text) {
  for (const unsigned char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

std::string QuoteControls(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\x";
          // The high half comes first: the escape byte 0x1B becomes \x1b.
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Formats into a stack buffer first: the usual short text then takes one formatting pass and
// one allocation; a longer one is formatted again at its exact size.
std::string VSprintf(const char* format, va_list args) {
  char small[256];
  va_list copy;
  // The first pass uses up the list it is given, so it gets a copy and `args` stays whole for a
  // second pass.
  va_copy(copy, args);
  const int size = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  // A negative size is a formatting error; it gives an empty text, as an empty result does.
  if (size <= 0) return {};
  // The size leaves out the closing null: 255 characters fit here, 256 need the second pass.
  if (static_cast<size_t>(size) < sizeof small) return std::string(small, size);
  std::string out(static_cast<size_t>(size), '\0');
  vsnprintf(out.data(), out.size() + 1, format, args);
  return out;
}

std::string Sprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = VSprintf(format, args);
  va_end(args);
  return out;
}

}  // namespace redidore
