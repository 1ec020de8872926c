#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace redidore {

// What DecodeRune makes of a sequence that is not UTF-8: a stray or unexpected byte, an overlong
// or cut-short form, a surrogate, anything past U+10FFFF.
inline constexpr char32_t kInvalidRune = 0xFFFFFFFF;

// One character decoded from UTF-8: its code point and the bytes it takes.
struct Rune {
  char32_t value;
  size_t size;
};

// Decodes the character starting at `text[at]` (`at` < `text.size()`). An invalid sequence is
// kInvalidRune with a size of 1, so that a reader steps over one byte at a time.
Rune DecodeRune(std::string_view text, size_t at);

// Number of code points in `text`; each byte of an invalid sequence counts as one.
size_t CodePointCount(std::string_view text);

// Where `text` is cut to at most `limit` bytes without splitting a character: `limit` itself,
// or up to three bytes before it when a UTF-8 sequence crosses it; the whole size when `text` is
// no longer than `limit`.
size_t CharacterCut(std::string_view text, size_t limit);

// Removes leading and trailing white space as Unicode defines it (ASCII blanks, NEL, NBSP and
// the space separators).
std::string_view TrimSpace(std::string_view text);

// Whether `text` holds anything a terminal would act on rather than show: a control character
// (C0 other than tab and line feed, DEL, C1), a bidirectional control (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069) or a byte that is not part of valid UTF-8.
bool NeedsTerminalEscape(std::string_view text);

// `text` with each such character written in a visible form: a C0 control, DEL or a stray byte
// as \xHH, a C1 or bidirectional control as \uHHHH. Everything else, tabs and line feeds
// included, is kept.
std::string EscapeForTerminal(std::string_view text);

// `text` with each character that EscapeForTerminal writes escaped, and each tab and line feed,
// replaced by one blank: a text that must stay on one line and show as it reads.
std::string BlankControls(std::string_view text);

}  // namespace redidore
