#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "proto/manager/message.pb.h"
#include "utils/json.h"
#include "utils/status_code.h"
#include "utils/strings.h"
#include "utils/utf8.h"

namespace redidore {
namespace {

// Items are neither quoted nor skipped: "b c" reads like two items, and two empty texts around "x"
// leave a blank on either side of it.
TEST(ListForm, BracketsAndSingleBlanksOverAnyRangeOfTexts) {
  EXPECT_EQ(ListForm(std::vector<std::string>{}), "[]");
  EXPECT_EQ(ListForm(std::vector<std::string>{"a", "b c"}), "[a b c]");
  EXPECT_EQ(ListForm(std::array<std::string_view, 3>{"", "x", ""}), "[ x ]");
  manager::Common::Version::UpdateResponse reply;  // a repeated text field
  reply.add_features("f1");
  reply.add_features("f 2");
  EXPECT_EQ(ListForm(reply.features()), "[f1 f 2]");
}

TEST(OneOf, ExactMatchOnly) {
  EXPECT_TRUE(OneOf("gb", {"mb", "gb"}));
  EXPECT_FALSE(OneOf("GB", {"mb", "gb"}));
  EXPECT_FALSE(OneOf("", {"mb", "gb"}));
  constexpr std::array<std::string_view, 2> kWords = {"day", "month"};
  EXPECT_TRUE(OneOf("month", kWords));
  EXPECT_FALSE(OneOf("mon", kWords));
}

// An invalid sequence reports size 1 whatever its length, so a caller stepping by size tries again
// at the very next byte.
TEST(DecodeRune, ValidSequencesAndOneByteForEachInvalidOne) {
  const struct {
    std::string_view text;
    char32_t value;
    size_t size;
  } kCases[] = {
      {"a", 'a', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x80\xA8", 0x2028, 3},
      {"\xF0\x9F\x9A\x80", 0x1F680, 4},
      {"\xC0\x80", kInvalidRune, 1},          // overlong
      {"\xED\xA0\x80", kInvalidRune, 1},      // surrogate
      {"\xF4\x90\x80\x80", kInvalidRune, 1},  // past U+10FFFF
      {"\xE2\x82", kInvalidRune, 1},          // cut short
      {"\xE2(\xA8", kInvalidRune, 1},         // not a continuation
      {"\x80", kInvalidRune, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    const Rune rune = DecodeRune(c.text, 0);
    EXPECT_EQ(rune.value, c.value);
    EXPECT_EQ(rune.size, c.size);
  }
}

// A cut never splits a character; it steps back over at most the three bytes that can follow a
// character's first byte, so a run of stray bytes is still cut near the limit.
TEST(CharacterCut, NeverInsideACharacter) {
  const struct {
    std::string_view text;
    size_t limit;
    size_t cut;
  } kCases[] = {
      {"abc", 5, 3},
      {"abc", 3, 3},
      {"abcd", 3, 3},
      {"ab\xC3\xA9", 3, 2},  // é crosses the limit
      {"ab\xC3\xA9", 4, 4},
      {"a\xF0\x9F\x9A\x80", 4, 1},         // a 4-byte character
      {"\x80\x80\x80\x80\x80\x80", 5, 2},  // stray bytes
      {"", 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)) + " at " + std::to_string(c.limit));
    EXPECT_EQ(CharacterCut(c.text, c.limit), c.cut);
  }
}

// The token file and the log entries escape differently; each keeps its own bytes.
TEST(AppendJsonString, EscapesWhatEachWriterChose) {
  const std::string text = "q\"b\\<>&\b\f\n\r\t\x01\x7F\xC3\xA9\xE2\x80\xA8\xFF";
  std::string all;
  AppendJsonString(all, text);
  EXPECT_EQ(all, R"("q\"b\\\u003c\u003e\u0026\b\f\n\r\t\u0001)"
                 "\x7F\xC3\xA9"
                 R"(\u2028\ufffd")");
  JsonEscapes bare;
  bare.html = false;
  bare.shortControls = false;
  bare.lineSeparators = false;
  bare.replaceInvalid = false;
  std::string few;
  AppendJsonString(few, text, bare);
  EXPECT_EQ(few, R"("q\"b\\<>&\u0008\u000c\n\r\t\u0001)"
                 "\x7F\xC3\xA9\xE2\x80\xA8\xFF\"");
}

// Each setting governs its own characters only: with one of them off, every other character is
// written as under the defaults.
TEST(AppendJsonString, EachSettingChangesOnlyItsOwnCharacters) {
  const std::string text = "<>&\b\f\xE2\x80\xA8\xE2\x80\xA9\xFF";
  struct Case {
    const char* what;
    void (*clear)(JsonEscapes&);
    std::string expected;
  };
  const Case cases[] = {
      {"html", [](JsonEscapes& e) { e.html = false; }, R"("<>&\b\f\u2028\u2029\ufffd")"},
      {"shortControls", [](JsonEscapes& e) { e.shortControls = false; },
       R"("\u003c\u003e\u0026\u0008\u000c\u2028\u2029\ufffd")"},
      {"lineSeparators", [](JsonEscapes& e) { e.lineSeparators = false; },
       R"("\u003c\u003e\u0026\b\f)"
       "\xE2\x80\xA8\xE2\x80\xA9"
       R"(\ufffd")"},
      {"replaceInvalid", [](JsonEscapes& e) { e.replaceInvalid = false; },
       R"("\u003c\u003e\u0026\b\f\u2028\u2029)"
       "\xFF\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JsonEscapes allButOne;
    c.clear(allButOne);
    std::string out;
    AppendJsonString(out, text, allButOne);
    EXPECT_EQ(out, c.expected);
  }
}

// 16 is the last code with a name; 17 and -1 show their number.
TEST(StatusCodeName, TheRuntimesNamesAndTheNumberOfAnyOther) {
  EXPECT_EQ(StatusCodeName(0), "OK");
  EXPECT_EQ(StatusCodeName(1), "Canceled");
  EXPECT_EQ(StatusCodeName(9), "FailedPrecondition");
  EXPECT_EQ(StatusCodeName(16), "Unauthenticated");
  EXPECT_EQ(StatusCodeName(17), "Code(17)");
  EXPECT_EQ(StatusCodeName(-1), "Code(-1)");
}

TEST(AsciiTexts, LowerCaseAndPrintableCheckTouchOnlyAscii) {
  EXPECT_EQ(LowerAscii("MoN Ä-Z"), "mon Ä-z");
  EXPECT_TRUE(IsPrintableAscii(" azAZ~"));
  EXPECT_TRUE(IsPrintableAscii(""));
  // The length is given because a plain literal would end at its NUL byte.
  const std::string_view kBad[] = {"a\tb", "a\x7F", "\xC3\xA9", std::string_view("a\0b", 3)};
  for (std::string_view bad : kBad) {
    EXPECT_FALSE(IsPrintableAscii(bad)) << testing::PrintToString(std::string(bad));
  }
}

}  // namespace
}  // namespace redidore
