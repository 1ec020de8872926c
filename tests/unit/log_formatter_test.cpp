/*
 * Pins, byte for byte, what the text and JSON log formatters write for an entry. Tables pair an
 * entry and an optional change of settings with the wanted output; each case starts from a new
 * formatter as the file loggers or "elog" set it up, applies its change and formats a copy of the
 * entry. Time and caller are fixed values, and time zone and colour variables are set by scoped
 * guards, so the result does not depend on the machine. Separate tests cover level names, zones,
 * colour switches, the side effect on the entry, values JSON cannot hold, and number texts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kx.modules/log/formatter.h"
#include "tests/unit/log_test_util.h"

namespace kx::log {
namespace {

using testing_util::FixedTime;
using testing_util::ScopedEnv;
using testing_util::ScopedTZ;

// Without a caller argument the entry has no caller at all, which is what leaves the
// "(Caller:...)" part or the func and file keys out.
Entry MakeEntry(Level level, std::string message, Fields data = {},
                std::optional<Frame> caller = std::nullopt) {
  return Entry{FixedTime(), level, std::move(message), std::move(data), std::move(caller)};
}

// The text formatter as the file loggers set it up, without the stack search.
ORXTextFormatter FileText() {
  ORXTextFormatter f;
  f.TextFormat.timestamp_format = kRFC3339;
  return f;
}

// Its path is longer than what the prettifiers below return, so a test shows whether the frame or
// the prettifier supplied the text.
const Frame kFrame{"app::Disk::Check", "/src/app/storage/disk.cpp", 42};

// A prettifier returns the function text first and the file text second, though the text line
// prints them the other way round. These ignore the frame, and an empty half means that part is
// left out.
std::pair<std::string, std::string> BothTexts(const Frame*) {
  return {"Check", "storage/disk.cpp:42"};
}
std::pair<std::string, std::string> FileOnly(const Frame*) { return {"", "disk.cpp:42"}; }
std::pair<std::string, std::string> FunctionOnly(const Frame*) { return {"Check", ""}; }

struct TextCase {
  const char* name;
  // Null when the case runs with the default setup; the loop tests for it before calling.
  std::function<void(ORXTextFormatter&)> setup;
  Entry entry;
  std::string want;
};

// The message is followed by either one blank or the caller in brackets, and each field then
// brings a blank of its own. That is why fields stand after two blanks when there is no caller and
// after one when there is. Fields are sorted by byte value, so "Z" comes before "a". A field is
// quoted when its text needs it: a blank does, while the signs in plain-1.0_x/y@z^+ do not, and an
// empty value stays bare unless quote_empty_fields is set.
TEST(TextFormatter, WritesTheExactLineOfEachEntry) {
  // Timestamps are written in local time, so the zone must stay UTC until the loop below has
  // formatted the last entry; otherwise T would not match.
  const ScopedTZ tz("UTC0");
  const std::string T = "[2024-03-05T07:08:09Z]";
  const std::vector<TextCase> cases = {
      {"info without caller ends the header in a blank", nullptr,
       MakeEntry(Level::kInfo, "started"), "[INFO ]" + T + ": started \n"},
      {"caller without prettifier: file:line and function()", nullptr,
       MakeEntry(Level::kWarning, "disk low", {}, kFrame),
       "[WARN ]" + T + ": disk low (Caller:/src/app/storage/disk.cpp:42 app::Disk::Check())\n"},
      {"prettifier texts: file, blank, function",
       [](ORXTextFormatter& f) { f.TextFormat.caller_prettyfier = BothTexts; },
       MakeEntry(Level::kWarning, "disk low", {}, kFrame),
       "[WARN ]" + T + ": disk low (Caller:storage/disk.cpp:42 Check)\n"},
      {"empty function text leaves the file text",
       [](ORXTextFormatter& f) { f.TextFormat.caller_prettyfier = FileOnly; },
       MakeEntry(Level::kError, "x", {}, kFrame), "[ERROR]" + T + ": x (Caller:disk.cpp:42)\n"},
      {"empty file text leaves the function text",
       [](ORXTextFormatter& f) { f.TextFormat.caller_prettyfier = FunctionOnly; },
       MakeEntry(Level::kError, "x", {}, kFrame), "[ERROR]" + T + ": x (Caller:Check)\n"},
      {"one trailing line feed is dropped", nullptr, MakeEntry(Level::kInfo, "a\n"),
       "[INFO ]" + T + ": a \n"},
      {"of two trailing line feeds one stays", nullptr, MakeEntry(Level::kInfo, "a\n\n"),
       "[INFO ]" + T + ": a\n \n"},
      {"fields in byte order, quoted by need, in their text forms", nullptr,
       MakeEntry(Level::kInfo, "m",
                 {{"b", "two words"},
                  {"a", "plain-1.0_x/y@z^+"},
                  {"c", ""},
                  {"n", std::int64_t{-42}},
                  {"f", 1.5},
                  {"g", 1e6},
                  {"t", true},
                  {"err", Error{"boom"}},
                  {"Z", std::uint64_t{7}}}),
       "[INFO ]" + T +
           ": m  Z=7 a=plain-1.0_x/y@z^+ b=\"two words\" c= err=boom f=1.5 g=1e+06 n=-42 "
           "t=true\n"},
      {"clashing fields move under fields.", nullptr,
       MakeEntry(Level::kInfo, "m",
                 {{"time", "x"}, {"msg", "y"}, {"level", "z"}, {"log_error", "e"}}),
       "[INFO ]" + T + ": m  fields.level=z fields.log_error=e fields.msg=y fields.time=x\n"},
      {"func and file are copied when the caller is reported", nullptr,
       MakeEntry(Level::kWarning, "m", {{"func", "f"}, {"file", "g"}}, kFrame),
       "[WARN ]" + T +
           ": m (Caller:/src/app/storage/disk.cpp:42 app::Disk::Check()) fields.file=g "
           "fields.func=f file=g func=f\n"},
      {"func and file stay as they are without caller", nullptr,
       MakeEntry(Level::kInfo, "m", {{"func", "f"}, {"file", "g"}}),
       "[INFO ]" + T + ": m  file=g func=f\n"},
      {"the clash follows renamed keys",
       [](ORXTextFormatter& f) {
         // The formatter's own time key is now "at", so a field called "at" has to move to
         // "fields.at", while "time" has become free and keeps its name.
         f.TextFormat.field_map = {{"time", "at"}};
       },
       MakeEntry(Level::kInfo, "m", {{"at", "1"}, {"time", "2"}}),
       "[INFO ]" + T + ": m  fields.at=1 time=2\n"},
      {"prefix in brackets first", [](ORXTextFormatter& f) { f.Prefix = "svc"; },
       MakeEntry(Level::kInfo, "m"), "[svc][INFO ]" + T + ": m \n"},
      {"no timestamp", [](ORXTextFormatter& f) { f.TextFormat.disable_timestamp = true; },
       MakeEntry(Level::kInfo, "m"), "[INFO ]: m \n"},
      {"no timestamp, with caller",
       [](ORXTextFormatter& f) {
         f.TextFormat.disable_timestamp = true;
         f.TextFormat.caller_prettyfier = BothTexts;
       },
       MakeEntry(Level::kWarning, "m", {}, kFrame),
       "[WARN ]: m (Caller:storage/disk.cpp:42 Check)\n"},
      {"own layout", [](ORXTextFormatter& f) { f.TextFormat.timestamp_format = "%H:%M"; },
       MakeEntry(Level::kInfo, "m"), "[INFO ][07:08]: m \n"},
      {"no truncation: full level name",
       [](ORXTextFormatter& f) { f.TextFormat.disable_level_truncation = true; },
       MakeEntry(Level::kWarning, "m"), "[WARNING]" + T + ": m \n"},
      {"padding: full level name", [](ORXTextFormatter& f) { f.TextFormat.pad_level_text = true; },
       MakeEntry(Level::kWarning, "m"), "[WARNING]" + T + ": m \n"},
      {"forced quotes", [](ORXTextFormatter& f) { f.TextFormat.force_quote = true; },
       MakeEntry(Level::kInfo, "m", {{"a", "x"}}), "[INFO ]" + T + ": m  a=\"x\"\n"},
      {"quoted empty fields", [](ORXTextFormatter& f) { f.TextFormat.quote_empty_fields = true; },
       MakeEntry(Level::kInfo, "m", {{"a", ""}, {"b", "x"}}), "[INFO ]" + T + ": m  a=\"\" b=x\n"},
      {"quoting disabled", [](ORXTextFormatter& f) { f.TextFormat.disable_quote = true; },
       MakeEntry(Level::kInfo, "m", {{"a", "two words"}}), "[INFO ]" + T + ": m  a=two words\n"},
      {"escapes inside quotes", nullptr,
       MakeEntry(Level::kInfo, "m",
                 {{"a", "say \"hi\"\n\t\\"}, {"b", "\x01\x7f\xff"}, {"c", "caf\xc3\xa9 \xc2\xad"}}),
       "[INFO ]" + T +
           ": m  a=\"say \\\"hi\\\"\\n\\t\\\\\" b=\"\\x01\\x7f\\xff\" c=\"caf\xc3\xa9 \\u00ad\"\n"},
      {"colours: level and keys in the level's colour",
       [](ORXTextFormatter& f) { f.TextFormat.force_colors = true; },
       MakeEntry(Level::kInfo, "m", {{"k", "v"}}),
       "[\33[36mINFO \33[0m]" + T + ": m  \33[36mk    \33[0m=v\n"},
      {"colours: warning with caller",
       [](ORXTextFormatter& f) {
         // Colour codes wrap the level text and the field keys only; brackets, time, message and
         // caller stay plain. In the case before this one the key is also padded to five
         // characters, so "k" gets four blanks before the reset code.
         f.TextFormat.force_colors = true;
         f.TextFormat.caller_prettyfier = FunctionOnly;
       },
       MakeEntry(Level::kWarning, "m", {}, kFrame),
       "[\33[33mWARN \33[0m]" + T + ": m (Caller:Check)\n"},
      {"colours: no timestamp",
       [](ORXTextFormatter& f) {
         f.TextFormat.force_colors = true;
         f.TextFormat.disable_timestamp = true;
       },
       MakeEntry(Level::kError, "m"), "[\33[31mERROR\33[0m]: m \n"},
  };
  for (const TextCase& c : cases) {
    ORXTextFormatter f = FileText();
    if (c.setup) c.setup(f);
    // Format takes a changeable entry and the table is const, so it works on a copy.
    Entry entry = c.entry;
    Result<std::string> got = f.Format(entry);
    EXPECT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(got.value(), c.want) << c.name;
  }
}

// Level texts are five characters wide, short ones filled with a blank. A level outside the known
// ones, here 9, is cut to "UNKNO" and takes the same colour, 36, as info.
TEST(TextFormatter, LevelTextsAndColours) {
  const ScopedTZ tz("UTC0");
  struct Case {
    Level level;
    const char* text;
    int colour;
  };
  const Case cases[] = {
      {Level::kPanic, "PANIC", 31}, {Level::kFatal, "FATAL", 31},
      {Level::kError, "ERROR", 31}, {Level::kWarning, "WARN ", 33},
      {Level::kInfo, "INFO ", 36},  {Level::kDebug, "DEBUG", 37},
      {Level::kTrace, "TRACE", 37}, {static_cast<Level>(9), "UNKNO", 36},
  };
  for (const Case& c : cases) {
    ORXTextFormatter plain = FileText();
    plain.TextFormat.disable_timestamp = true;
    Entry entry = MakeEntry(c.level, "m");
    EXPECT_EQ(plain.Format(entry).value(), "[" + std::string(c.text) + "]: m \n") << c.text;

    // Copied after the timestamp was switched off, so the two expected lines differ in the colour
    // codes alone.
    ORXTextFormatter coloured = plain;
    coloured.TextFormat.force_colors = true;
    EXPECT_EQ(coloured.Format(entry).value(),
              "[\33[" + std::to_string(c.colour) + "m" + c.text + "\33[0m]: m \n")
        << c.text;
  }
}

// In these zone strings the sign is the reverse of the printed one: XST-05:30 lies east of
// Greenwich, so 07:08 becomes 12:38+05:30, while YST8 lies west and falls back to 23:08 of the day
// before. A zero offset prints as Z, and an empty layout gives the same text as kRFC3339.
TEST(TextFormatter, TimeInTheLocalZoneWithItsOffset) {
  const struct {
    const char* tz;
    const char* want;
  } cases[] = {
      {"UTC0", "2024-03-05T07:08:09Z"},
      {"XST-05:30", "2024-03-05T12:38:09+05:30"},
      {"YST8", "2024-03-04T23:08:09-08:00"},
  };
  for (const auto& c : cases) {
    const ScopedTZ tz(c.tz);
    EXPECT_EQ(FormatTime(FixedTime(), kRFC3339), c.want) << c.tz;
    EXPECT_EQ(FormatTime(FixedTime(), ""), c.want) << c.tz;
  }
}

// With the override on, CLICOLOR_FORCE is looked at first: "0" turns colours off even against
// force_colors, and another value such as "yes" turns them on. Only when it is unset does CLICOLOR
// count, and there "0" turns them off while "1" leaves force_colors in charge. A null in the table
// stands for an unset variable.
TEST(TextFormatter, ColoursFromTheEnvironmentWhenTheOverrideIsOn) {
  struct Case {
    bool force, override_env, disable;
    const char* clicolor_force;
    const char* clicolor;
    bool want;
  };
  const Case cases[] = {
      {false, false, false, "1", nullptr, false},  // environment ignored without the override
      {true, false, false, nullptr, nullptr, true}, {false, true, false, "1", nullptr, true},
      {false, true, false, "yes", "0", true},  // CLICOLOR_FORCE wins over CLICOLOR
      {true, true, false, "0", nullptr, false},     {true, true, false, nullptr, "0", false},
      {true, true, false, nullptr, "1", true},      {false, true, false, nullptr, nullptr, false},
      {true, false, true, nullptr, nullptr, false},  // disable always wins
      {false, true, true, "1", nullptr, false},
  };
  for (const Case& c : cases) {
    const ScopedEnv force("CLICOLOR_FORCE", c.clicolor_force);
    const ScopedEnv cli("CLICOLOR", c.clicolor);
    ORXTextFormatter f;
    f.TextFormat.force_colors = c.force;
    f.TextFormat.environment_override_colors = c.override_env;
    f.TextFormat.disable_colors = c.disable;
    EXPECT_EQ(f.isColored(), c.want)
        << c.force << c.override_env << c.disable
        << " CLICOLOR_FORCE=" << (c.clicolor_force ? c.clicolor_force : "unset")
        << " CLICOLOR=" << (c.clicolor ? c.clicolor : "unset");
  }
}

// The JSON formatter as "elog" sets it up, without the stack search.
ORXJSONFormatter ElogJSON() {
  ORXJSONFormatter f;
  f.Prefix = "ORXLogger";
  // The name shows up in none of the expected objects, unlike the prefix, which becomes a field.
  f.Name = "elog";
  f.JSONFormat.timestamp_format = kRFC3339;
  f.JSONFormat.pretty_print = true;
  return f;
}

struct JSONCase {
  const char* name;
  std::function<void(ORXJSONFormatter&)> setup;
  Entry entry;
  std::string want;
};

TEST(JSONFormatter, WritesTheExactObjectOfEachEntry) {
  const ScopedTZ tz("UTC0");
  // Clearing the prefix also removes the "prefix" key from the object, so these cases list only
  // their own fields. Later setups call this first and then add to it; they hold it by reference,
  // so it must outlive the loop.
  const auto compact = [](ORXJSONFormatter& f) {
    f.Prefix.clear();
    f.JSONFormat.pretty_print = false;
  };
  const std::vector<JSONCase> cases = {
      {"elog info: keys sorted, two-blank indent", nullptr, MakeEntry(Level::kInfo, "started"),
       "{\n  \"level\": \"info\",\n  \"msg\": \"started\",\n  \"prefix\": \"ORXLogger\",\n"
       "  \"time\": \"2024-03-05T07:08:09Z\"\n}\n"},
      {"prefix replaces a field of that name; message kept whole", nullptr,
       MakeEntry(Level::kWarning, "a\n", {{"prefix", "mine"}}),
       "{\n  \"level\": \"warning\",\n  \"msg\": \"a\\n\",\n  \"prefix\": \"ORXLogger\",\n"
       "  \"time\": \"2024-03-05T07:08:09Z\"\n}\n"},
      {"values: numbers, booleans, errors as their message", compact,
       MakeEntry(Level::kError, "m",
                 {{"i", std::int64_t{-3}},
                  {"u", std::numeric_limits<std::uint64_t>::max()},
                  {"f", 0.5},
                  {"big", 1e21},
                  {"small", 1e-7},
                  {"whole", 1e20},
                  {"b", false},
                  {"err", Error{"bad thing"}}}),
       "{\"b\":false,\"big\":1e+21,\"err\":\"bad thing\",\"f\":0.5,\"i\":-3,\"level\":\"error\","
       "\"msg\":\"m\",\"small\":1e-7,\"time\":\"2024-03-05T07:08:09Z\","
       "\"u\":18446744073709551615,\"whole\":100000000000000000000}\n"},
      {"HTML-sensitive and control characters escaped", compact,
       MakeEntry(Level::kInfo, "<a&b>", {{"s", "q\"\\\x01\b\f\n\r\t\xe2\x80\xa8\xff\x7f"}}),
       "{\"level\":\"info\",\"msg\":\"\\u003ca\\u0026b\\u003e\",\"s\":\"q\\\"\\\\\\u0001\\b\\f\\n"
       "\\r\\t\\u2028\\ufffd\x7f\",\"time\":\"2024-03-05T07:08:09Z\"}\n"},
      {"HTML escaping off",
       [&](ORXJSONFormatter& f) {
         compact(f);
         f.JSONFormat.disable_html_escape = true;
       },
       MakeEntry(Level::kInfo, "<a&b>"),
       "{\"level\":\"info\",\"msg\":\"<a&b>\",\"time\":\"2024-03-05T07:08:09Z\"}\n"},
      {"clashes move under fields.; caller without prettifier", compact,
       MakeEntry(Level::kWarning, "m", {{"msg", "x"}, {"func", "y"}}, kFrame),
       "{\"fields.func\":\"y\",\"fields.msg\":\"x\",\"file\":\"/src/app/storage/disk.cpp:42\","
       "\"func\":\"app::Disk::Check\",\"level\":\"warning\",\"msg\":\"m\","
       "\"time\":\"2024-03-05T07:08:09Z\"}\n"},
      {"prettifier texts, empty ones left out",
       [&](ORXJSONFormatter& f) {
         compact(f);
         // The file half is empty here, so the object has no "file" key rather than an empty one.
         f.JSONFormat.caller_prettyfier = FunctionOnly;
         f.JSONFormat.disable_timestamp = true;
       },
       MakeEntry(Level::kWarning, "m", {}, kFrame),
       "{\"func\":\"Check\",\"level\":\"warning\",\"msg\":\"m\"}\n"},
      {"renamed keys and fields nested under the data key",
       [](ORXJSONFormatter& f) {
         // The prefix moves under "data" together with the entry's fields, because it is added as
         // one of them; level and message stay at the top.
         f.JSONFormat.data_key = "data";
         f.JSONFormat.field_map = {{"msg", "message"}};
         f.JSONFormat.disable_timestamp = true;
       },
       MakeEntry(Level::kInfo, "m", {{"k", "v"}}),
       "{\n  \"data\": {\n    \"k\": \"v\",\n    \"prefix\": \"ORXLogger\"\n  },\n"
       "  \"level\": \"info\",\n  \"message\": \"m\"\n}\n"},
  };
  for (const JSONCase& c : cases) {
    ORXJSONFormatter f = ElogJSON();
    if (c.setup) c.setup(f);
    Entry entry = c.entry;
    Result<std::string> got = f.Format(entry);
    EXPECT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(got.value(), c.want) << c.name;
  }
}

// Format stores the prefix in the entry's data and does not take it out again. Whoever formats the
// same entry afterwards finds it there as an ordinary field, so code that shares an entry between
// formatters has to reckon with it.
TEST(JSONFormatter, PrefixGoesIntoTheEntryItself) {
  Entry entry = MakeEntry(Level::kInfo, "m");
  ASSERT_TRUE(ElogJSON().Format(entry).has_value());
  // Checked first because at() throws when the key is missing.
  ASSERT_EQ(entry.data.count("prefix"), 1u);
  EXPECT_EQ(std::get<std::string>(entry.data.at("prefix")), "ORXLogger");
}

// JSON has no form for NaN or the infinities, so a single such field makes the whole entry fail:
// the caller gets an error and no partial object. The message ends in the value as ValueText
// spells it.
TEST(JSONFormatter, AValueJSONCannotHoldIsAMarshalError) {
  for (const double v : {std::nan(""), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()}) {
    Entry entry = MakeEntry(Level::kInfo, "m", {{"v", v}});
    Result<std::string> got = ElogJSON().Format(entry);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message,
              "failed to marshal fields to JSON, json: unsupported value: " + ValueText(v));
  }
}

// A double gets the fewest digits that read back as the same value, so 0.1 + 0.2 shows its 17
// digits and 100.0 loses its point. The exponent form starts at a million and below 0.0001: 123456
// is written plainly, 1e6 as 1e+06 and 0.00001 as 1e-05, with at least two exponent digits.
// Negative zero keeps its sign.
TEST(ValueText, NumbersInTheirShortestForm) {
  const struct {
    Value v;
    const char* want;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {100.0, "100"},
      {123456.0, "123456"},
      {1e6, "1e+06"},
      {1234567.0, "1.234567e+06"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e100, "1e+100"},
      {std::nan(""), "NaN"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::int64_t{-7}, "-7"},
      {true, "true"},
      {Error{"e"}, "e"},
  };
  for (const auto& c : cases) EXPECT_EQ(ValueText(c.v), c.want);
}

}  // namespace
}  // namespace kx::log
