#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace redidore {

// Number of code points in `text`; each byte of an invalid sequence counts as one.
size_t CodePointCount(std::string_view text);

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
