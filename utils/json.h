#pragma once

#include <string>
#include <string_view>

// The JSON text of a string, for the files and log entries the tree writes itself.

namespace redidore {

// The choices JSON leaves to a writer, besides what must be escaped (the quote, the backslash
// and the control characters, written \n, \r and \t or \u00XX).
struct JsonEscapes {
  // "<", ">" and "&" as \u003c, \u003e and \u0026, so that the text can sit inside HTML.
  bool html = true;
  // Backspace and form feed as \b and \f rather than \u0008 and \u000c.
  bool shortControls = true;
  // U+2028 and U+2029 as \u2028 and \u2029, which JavaScript reads as line ends.
  bool lineSeparators = true;
  // Each byte that is not part of valid UTF-8 as \ufffd; otherwise written as it is.
  bool replaceInvalid = true;
};

// Appends `text` to `out` as a JSON string, in double quotes.
void AppendJsonString(std::string& out, std::string_view text, JsonEscapes escapes = {});

}  // namespace redidore
