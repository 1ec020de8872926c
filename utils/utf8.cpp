/*
 * Decodes UTF-8 and uses the result to count, trim and escape text. DecodeRune is the base: it
 * gives an invalid sequence size 1, so the loops that advance by the returned size keep moving and
 * take up again at the next byte. CharacterCut looks only at the top bits of bytes instead. The
 * terminal functions and BlankControls share Shown, which picks the decoded characters that are
 * not kept as they are.
 */
#include "utils/utf8.h"

#include <cstdint>

namespace redidore {

Rune DecodeRune(std::string_view text, size_t at) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[at + k]); };
  const uint8_t b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  constexpr Rune kInvalid = {kInvalidRune, 1};
  size_t need;
  char32_t cp;
  char32_t min;
  // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong forms, and 0xF5
  // and up would pass U+10FFFF, so none of them can lead. The bytes E2 82 AC take `need` 2 and
  // build 0x2, 0x82, then 0x20AC.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return kInvalid;
  }
  if (at + need >= text.size()) return kInvalid;
  for (size_t k = 1; k <= need; ++k) {
    const uint8_t b = byte(k);
    if ((b & 0xC0) != 0x80) return kInvalid;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Catches what the right bit patterns can still spell: E0 80 80 gives 0, below `min`.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
  return {cp, need + 1};
}

size_t CharacterCut(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t at = limit;
  // Steps back from a continuation byte to the lead byte: cutting "a" followed by E2 82 AC at 2
  // gives 1. Three steps are enough for a four-byte character, and the cap keeps a long run of
  // stray continuation bytes from pulling the cut further back.
  for (int i = 0; i < 3 && at > 0 && (static_cast<uint8_t>(text[at]) & 0xC0) == 0x80; ++i) --at;
  return at;
}

namespace {

bool IsSpace(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

size_t CodePointCount(std::string_view text) {
  // Plain ASCII, the usual case, is one code point a byte.
  unsigned char high = 0;
  for (const char c : text) high |= static_cast<unsigned char>(c);
  if (high < 0x80) return text.size();
  size_t count = 0;
  for (size_t i = 0; i < text.size(); i += DecodeRune(text, i).size) ++count;
  return count;
}

std::string_view TrimSpace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const Rune rune = DecodeRune(text, begin);
    if (!IsSpace(rune.value)) break;
    begin += rune.size;
  }
  size_t end = text.size();
  while (end > begin) {
    // Step back to the first byte of the last code point.
    size_t start = end - 1;
    while (start > begin && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80 && end - start < 4)
      --start;
    const Rune rune = DecodeRune(text, start);
    // An invalid byte, or a character that stops short of `end`, is not white space and ends the
    // trimming.
    if (start + rune.size != end || !IsSpace(rune.value)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

namespace {

bool IsPlainByte(unsigned char c) { return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n'; }

// The characters that set the direction of the text around them: the marks, the embeddings and
// overrides, and the isolates. On a terminal they can make one text read as another.
bool IsBidiControl(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Whether the decoded character `cp` is written in its escaped form.
bool Shown(char32_t cp) { return cp == kInvalidRune || cp < 0xA0 || IsBidiControl(cp); }

}  // namespace

bool NeedsTerminalEscape(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (IsPlainByte(c)) {
      ++i;
      continue;
    }
    if (c < 0x80) return true;
    const Rune rune = DecodeRune(text, i);
    if (Shown(rune.value)) return true;
    i += rune.size;
  }
  return false;
}

std::string EscapeForTerminal(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (IsPlainByte(c)) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    const Rune rune = c < 0x80 ? Rune{c, 1} : DecodeRune(text, i);
    const char32_t cp = rune.value;
    const size_t len = rune.size;
    // An invalid sequence has size 1, so `c` is the whole of what is escaped: 0xFF becomes \xff.
    if (cp == kInvalidRune || cp < 0x80) {
      out.append("\\x").push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else if (Shown(cp)) {
      out.append("\\u");
      // Four digits are enough, as the highest character Shown picks here is U+2069.
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(cp >> shift) & 0xF]);
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::string BlankControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const Rune rune = c < 0x80 ? Rune{c, 1} : DecodeRune(text, i);
    const size_t len = rune.size;
    // Tab and line feed are outside this range, unlike in IsPlainByte, and so become blanks. The
    // three bytes of U+202E become one blank, three invalid bytes become three.
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x80 || Shown(rune.value)) {
      out.push_back(' ');
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

}  // namespace redidore
