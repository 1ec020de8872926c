/*
 * Pins down how the access control flags are validated, parsed and turned into a request, along
 * with calendar dates and network group ids. Most tests walk a table of inputs. In the validation
 * table each row changes a fresh set of default flags, and rows with several wrong flags show
 * which check comes first: enable mode, limit type, weekdays, period unit, start time, end time,
 * their order, value, value unit. An empty expected text means the input passes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager/cmd/access_control.h"
#include "manager/cmd/user.h"
#include "manager/cmd/user_group.h"

namespace redidore {
namespace {

constexpr const char* kStart =
    "invalid clock period start time format. Please use HH:MM:SS (00:00:00-23:59:59)";
constexpr const char* kEnd =
    "invalid clock period end time format. Please use HH:MM:SS (00:00:00-23:59:59)";
constexpr const char* kOrder =
    "invalid start/end time format. Start time cannot be later than end time";

// The piece is quoted untrimmed, so " friday" keeps its blank in the message. The whole text is
// compared, spelling of the list included.
std::string Weekday(const std::string& piece) {
  return "invalid weekday '" + piece +
         "'. Must be one of: 'monday', 'tuesday', 'wednesday', 'thurday', 'friday', 'saturday', "
         "'sunday'";
}

TEST(AccessControlValidation, StepsInOrderWithTheirMessages) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(AccessControlFlags&);
    std::string error;  // empty: passes
  };
  const std::vector<Case> cases = {
      {"defaults", [](AccessControlFlags&) {}, ""},
      {"every text flag empty",
       [](AccessControlFlags& f) {
         // Empty text skips the check in all seven fields when they are empty together. The clock
         // times are a pair, though: rows further down empty just one of them and expect an error.
         for (auto* text : {&f.enabled, &f.weekdays, &f.startTime, &f.endTime, &f.limitType,
                            &f.periodUnit, &f.valueUnit}) {
           text->clear();
         }
       },
       ""},
      {"enable mode is case-sensitive", [](AccessControlFlags& f) { f.enabled = "TRUE"; },
       "invalid enable mode 'TRUE'. Must be one of: 'true', 'false'"},
      {"enable mode before everything else",
       [](AccessControlFlags& f) {
         // Three wrong flags, one message: validation stops at its first failure.
         f.enabled = "yes";
         f.limitType = "x";
         f.value = -1;
       },
       "invalid enable mode 'yes'. Must be one of: 'true', 'false'"},
      {"limit type before weekdays",
       [](AccessControlFlags& f) {
         // Differs from the accepted 'metered' by its capital alone, so matching is exact.
         f.limitType = "Metered";
         f.weekdays = "x";
       },
       "invalid limit type 'Metered'. Must be one of: 'unlimited', 'quota-based', 'metered'"},
      {"repeated days pass", [](AccessControlFlags& f) { f.weekdays = "sunday,monday,monday"; },
       ""},
      {"empty weekday piece", [](AccessControlFlags& f) { f.weekdays = "monday,,friday"; },
       Weekday("")},
      {"trailing comma", [](AccessControlFlags& f) { f.weekdays = "monday,"; }, Weekday("")},
      {"space after a comma", [](AccessControlFlags& f) { f.weekdays = "monday, friday"; },
       Weekday(" friday")},
      {"capital letter", [](AccessControlFlags& f) { f.weekdays = "Monday"; }, Weekday("Monday")},
      {"the word of the message", [](AccessControlFlags& f) { f.weekdays = "thurday"; },
       Weekday("thurday")},
      {"weekdays before period unit",
       [](AccessControlFlags& f) {
         f.weekdays = "x";
         f.periodUnit = "week";
       },
       Weekday("x")},
      {"period unit before clock times",
       [](AccessControlFlags& f) {
         // "noon" would fail as a clock time too, but the unit is looked at earlier.
         f.periodUnit = "week";
         f.startTime = "noon";
       },
       "invalid period unit 'week'. Must be one of: 'day', 'month', 'year'"},
      {"single-digit hour", [](AccessControlFlags& f) { f.startTime = "9:00:00"; }, ""},
      {"single-digit minute", [](AccessControlFlags& f) { f.startTime = "9:5:00"; }, kStart},
      {"hour 24", [](AccessControlFlags& f) { f.startTime = "24:00:00"; }, kStart},
      {"second 60", [](AccessControlFlags& f) { f.startTime = "23:59:60"; }, kStart},
      {"last second of the day",
       [](AccessControlFlags& f) { f.startTime = f.endTime = "23:59:59"; }, ""},
      {"empty start next to an end", [](AccessControlFlags& f) { f.startTime = ""; }, kStart},
      {"empty end next to a start", [](AccessControlFlags& f) { f.endTime = ""; }, kEnd},
      {"start checked before end",
       [](AccessControlFlags& f) {
         // Neither text parses; the message names the start.
         f.startTime = "noon";
         f.endTime = "dusk";
       },
       kStart},
      {"end with a blank", [](AccessControlFlags& f) { f.endTime = "12:00:00 "; }, kEnd},
      {"start later than end",
       [](AccessControlFlags& f) {
         f.startTime = "18:00:00";
         f.endTime = "08:00:00";
       },
       kOrder},
      {"compared as times, not texts",
       [](AccessControlFlags& f) {
         // As text "9:00:00" sorts after "10:00:00" and would be refused; as times, 9 hours come
         // before 10.
         f.startTime = "9:00:00";
         f.endTime = "10:00:00";
       },
       ""},
      {"equal times with different spellings",
       [](AccessControlFlags& f) {
         // A comma opens a fraction just as a dot does, and ",0" adds nothing, so both are nine
         // o'clock. Equal times pass because only a later start is an error.
         f.startTime = "09:00:00";
         f.endTime = "9:00:00,0";
       },
       ""},
      {"fractions count",
       [](AccessControlFlags& f) {
         // Half a second against a quarter: comparing whole seconds would call these equal and let
         // them pass.
         f.startTime = "08:00:00.5";
         f.endTime = "08:00:00,25";
       },
       kOrder},
      {"clock order before value",
       [](AccessControlFlags& f) {
         f.startTime = "12:00:00";
         f.endTime = "11:00:00";
         f.value = -1;
       },
       kOrder},
      {"value 0 and a negative period pass",
       [](AccessControlFlags& f) {
         // The boundary for value lies between -1, refused in the next row, and 0. The sign of
         // period is not checked.
         f.value = 0;
         f.period = -3;
       },
       ""},
      {"negative value before value unit",
       [](AccessControlFlags& f) {
         // "tb" is no accepted unit either, yet the value is reported.
         f.value = -1;
         f.valueUnit = "tb";
       },
       "invalid value. Must be a positive integer"},
      {"value unit is case-sensitive", [](AccessControlFlags& f) { f.valueUnit = "MB"; },
       "invalid value unit 'MB'. Must be one of: 'mb', 'gb'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh flags for each row, so no change leaks into the next one.
    AccessControlFlags flags;
    c.change(flags);
    auto err = ValidateAccessControl(flags);
    // No error counts as "", which lets one comparison cover passing and failing rows.
    EXPECT_EQ(err ? err->message : "", c.error);
  }
}

TEST(ClockTime, AcceptedFormsAndTheirOrder) {
  // The hour takes one or two digits, minute and second exactly two, and a fraction needs at least
  // one digit after its mark. Blanks, signs and trailing characters are refused, as are full-width
  // digits, which are several bytes each in UTF-8.
  const std::vector<std::string> bad = {
      "",           "24:00:00",  "23:60:00",  "23:59:60", "9:5:00",   "09:5:00",
      "009:00:00",  "12:00",     "12:00:00:", " 1:00:00", "1:00:00.", "1:00:00x",
      "1:00:00.5s", "１2:00:00", "12:00:0５", "+1:00:00", "-1:00:00",
  };
  for (const auto& text : bad) EXPECT_FALSE(ParseClockTime(text)) << text;

  // Each is later than the one before.
  const std::vector<std::string> ordered = {"0:00:00",  "00:00:00.000001", "00:00:00,1",
                                            "9:00:00",  "09:00:01",        "10:00:00",
                                            "23:59:59", "23:59:59.9"};
  // ASSERT rather than EXPECT: the loop below dereferences these results and must not run on an
  // empty one.
  for (const auto& text : ordered) ASSERT_TRUE(ParseClockTime(text)) << text;
  // Compares neighbours, so eight texts give seven comparisons. The fractions are read by place:
  // ".000001" is a millionth and ",1" a tenth of a second.
  for (size_t i = 1; i < ordered.size(); ++i) {
    EXPECT_LT(*ParseClockTime(ordered[i - 1]), *ParseClockTime(ordered[i])) << ordered[i];
  }
  // Neither the leading zero of the hour nor a fraction of zeros changes the time.
  EXPECT_EQ(ParseClockTime("9:00:00"), ParseClockTime("09:00:00.000"));
}

TEST(CalendarDate, FourDigitYearTwoDigitMonthAndAnExistingDay) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Leap years follow the Gregorian rule: 2000 and 0000 divide by 400 and have a 29 February, 1900
  // divides by 100 alone and has none. "+202-01-01" has the right length, so the sign must be
  // rejected as a non-digit.
  const Case cases[] = {
      {"2024-02-29", true},      {"2023-02-29", false},  {"2000-02-29", true},
      {"1900-02-29", false},     {"2024-02-30", false},  {"2025-04-31", false},
      {"2025-12-31", true},      {"2025-13-01", false},  {"2025-00-10", false},
      {"2025-01-00", false},     {"2025-1-5", false},    {"25-01-05", false},
      {"2025-01-05 ", false},    {" 2025-01-05", false}, {"2025/01/05", false},
      {"２０２４-01-01", false}, {"2024-0１-01", false}, {"", false},
      {"0000-02-29", true},      {"+202-01-01", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsCalendarDate(c.text), c.valid) << c.text;
}

TEST(Weekdays, ConvertedMondayFirstIgnoringUnknownPieces) {
  using Days = std::array<bool, 7>;
  EXPECT_EQ(weekdayMap.size(), 7u);
  // Days{} is seven times false: no text, no day.
  EXPECT_EQ(ConvertWeekdaysToBoolArray(""), Days{});
  // Index 0 is Monday and index 6 Sunday, whatever the order typed; naming Monday twice sets the
  // same slot.
  EXPECT_EQ(ConvertWeekdaysToBoolArray("sunday,monday,monday"),
            (Days{true, false, false, false, false, false, true}));
  // On its own the conversion forgives blanks and capitals; the validation never lets them by.
  EXPECT_EQ(ConvertWeekdaysToBoolArray(" Tuesday ,,x,FRIDAY"),
            (Days{false, true, false, false, true, false, false}));
}

// A sub-rule that is left out differs from one holding defaults, hence the has_ checks before the
// contents are read.
TEST(AccessControlRule, CarriesBothSubRulesEvenWhenSwitchedOff) {
  AccessControlFlags flags;
  flags.weekdays = "";
  flags.startTime = "9:00:00";
  const AccessControlRule rule = BuildAccessControl(flags);
  EXPECT_FALSE(rule.enabled());
  ASSERT_TRUE(rule.has_time_rule());
  // One entry per day even though no day was named.
  EXPECT_EQ(rule.time_rule().weekdays_size(), 7);
  EXPECT_EQ(rule.time_rule().start_time(), "9:00:00");  // sent as typed
  ASSERT_TRUE(rule.has_traffic_rule());
  EXPECT_EQ(rule.traffic_rule().limit_type(), "unlimited");
  EXPECT_EQ(rule.traffic_rule().traffic_limit(), 9999);
}

TEST(NetworkGroupIds, SignedDecimalsWithoutEmptyPieces) {
  struct Case {
    const char* text;
    bool valid;
  };
  // The limits are those of a signed 64-bit number: 9223372036854775807 passes and one more does
  // not. A single sign and leading zeros are accepted, while an empty piece fails unless the whole
  // text is empty.
  const Case cases[] = {
      {"", true},
      {"1,2,3", true},
      {"-5,+5,007", true},
      {"9223372036854775807,-9223372036854775808", true},
      {"9223372036854775808", false},
      {"1,,2", false},
      {",", false},
      {"1,", false},
      {"1, 2", false},
      {"+-5", false},
      {"-", false},
      {"0x10", false},
      {"１", false},
  };
  for (const auto& c : cases) {
    auto err = ValidateUserGroup(c.text);
    EXPECT_EQ(!err, c.valid) << c.text;
    if (err) {
      // One message serves all failures, so a number out of range gets the same text as a word
      // would.
      EXPECT_EQ(err->message,
                "invalid network group ID. Please check again and group ID should be numbers only");
    }
  }
}

}  // namespace
}  // namespace redidore
