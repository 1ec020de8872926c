#include <gtest/gtest.h>

#include "utils/utf8.h"

namespace redidore {
namespace {

using namespace std::string_literals;

TEST(EscapeForTerminal, ShowsWhatATerminalWouldActOn) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain text\twith tab\n", "plain text\twith tab\n"},
      {"ÅÄÖ 日本 \xF0\x9F\x98\x80", "ÅÄÖ 日本 \xF0\x9F\x98\x80"},
      {"\x1b]0;title\a\x1b[2J", "\\x1b]0;title\\x07\\x1b[2J"},
      {"a\0b\r\x7f"s, "a\\x00b\\x0d\\x7f"},
      // C1 controls, encoded and as lone bytes; U+00A0 is the first character past them.
      {"\xC2\x9B"
       "31m \xC2\x85 \xC2\xA0",
       "\\u009b31m \\u0085 \xC2\xA0"},
      {"\x9B"
       "31m",
       "\\x9b31m"},
      // Bidirectional controls: every one of them; letters of right-to-left scripts stay.
      {"\u061c \u200e\u200f \u202a\u202b\u202c\u202d\u202e \u2066\u2067\u2068\u2069 "
       "\u200d\u2029\u206a \u05d0\u0627",
       "\\u061c \\u200e\\u200f \\u202a\\u202b\\u202c\\u202d\\u202e "
       "\\u2066\\u2067\\u2068\\u2069 \u200d\u2029\u206a \u05d0\u0627"},
      // Invalid UTF-8: stray continuation bytes, overlong forms, surrogates, a cut sequence.
      {"\x80 \xC0\xAF \xED\xA0\x80 \xE6\x97", "\\x80 \\xc0\\xaf \\xed\\xa0\\x80 \\xe6\\x97"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(EscapeForTerminal(c.in), c.out);
    EXPECT_EQ(NeedsTerminalEscape(c.in), c.in != c.out);
  }
}

// Each character a terminal would act on, and each tab and line feed, becomes one blank.
TEST(BlankControls, KeepsATextOnOneLineReadingAsItShows) {
  EXPECT_EQ(BlankControls("a\tb\nc\x1b[2J\x7f \xC2\x9B\u202e\xff \u05d0\u00e9"),
            "a b c [2J      \u05d0\u00e9");
}

}  // namespace
}  // namespace redidore
