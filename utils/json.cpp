/*
 * Writes a text as a quoted JSON string, one character at a time. Bytes below 0x80 skip the
 * decoder; the others go through DecodeRune, whose size tells how much to copy and how far to move
 * on. The JsonEscapes switches choose between the escaped and the plain form where both are
 * possible.
 */
#include "utils/json.h"

#include "utils/utf8.h"

namespace redidore {

void AppendJsonString(std::string& out, std::string_view text, JsonEscapes escapes) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto appendCode = [&](char32_t c) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
  };
  out += '"';
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const Rune rune = c < 0x80 ? Rune{c, 1} : DecodeRune(text, i);
    switch (rune.value) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b':
      case '\f':
        if (escapes.shortControls) {
          out += c == '\b' ? "\\b" : "\\f";
        } else {
          appendCode(rune.value);
        }
        break;
      case '<':
      case '>':
      case '&':
        if (escapes.html) {
          appendCode(rune.value);
        } else {
          out += static_cast<char>(c);
        }
        break;
      case 0x2028:
      case 0x2029:
        if (escapes.lineSeparators) {
          appendCode(rune.value);
        } else {
          out.append(text.substr(i, rune.size));
        }
        break;
      // DecodeRune gives an invalid byte the size 1, so each such byte is written or replaced by
      // itself.
      case kInvalidRune:
        if (escapes.replaceInvalid) {
          out += "\\ufffd";
        } else {
          out += static_cast<char>(c);
        }
        break;
      default:
        if (rune.value < 0x20) {
          appendCode(rune.value);
        } else {
          out.append(text.substr(i, rune.size));
        }
    }
    i += rune.size;
  }
  out += '"';
}

}  // namespace redidore
