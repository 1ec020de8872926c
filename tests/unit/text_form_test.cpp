/*
 * Fills protobuf messages and compares the single line TextForm makes of them. The cases cover
 * field order, number formats, escaping in text and bytes fields, and messages that are empty or
 * absent.
 */
#include <gtest/gtest.h>
#include <cmath>

#include "manager/cmd/text_form.h"
#include "proto/manager/message.pb.h"

namespace redidore {
namespace {

using AccessControl = manager::WebManager::CommonData::AccessControl;

TEST(TextForm, WritesNonDefaultFieldsInNumberOrderOnOneLine) {
  AccessControl rule;
  rule.set_traffic_used_unit("GB");  // field 5, set before field 4
  rule.set_traffic_used(0.1);
  rule.set_enabled(true);
  auto* time = rule.mutable_time_rule();
  time->add_weekdays(true);
  time->add_weekdays(false);
  time->set_start_time("08:00");
  // A repeated field writes its name once per element, and an element equal to the default, false
  // here, is still written.
  EXPECT_EQ(TextForm(&rule),
            "enabled: true time_rule: { weekdays: true weekdays: false start_time: \"08:00\" } "
            "traffic_used: 0.1 traffic_used_unit: \"GB\"");
}

TEST(TextForm, ValueCases) {
  struct Case {
    const char* name;
    AccessControl rule;
    std::string text;
  };
  std::vector<Case> cases;
  // Fills a new message for each case, so no field carries over from the one before.
  auto add = [&](const char* name, auto fill, std::string text) {
    AccessControl rule;
    fill(rule);
    cases.push_back({name, rule, std::move(text)});
  };
  add(
      "empty message", [](AccessControl&) {}, "");
  add(
      "shortest round-trip double", [](AccessControl& r) { r.set_traffic_used(1.0 / 3); },
      "traffic_used: 0.3333333333333333");
  add(
      "whole double", [](AccessControl& r) { r.set_traffic_used(2); }, "traffic_used: 2");
  // The sign bit is set on purpose: common formatting routines may print such a value as "-nan".
  add(
      "NaN of either sign", [](AccessControl& r) { r.set_traffic_used(std::copysign(NAN, -1.0)); },
      "traffic_used: nan");
  add(
      "infinity", [](AccessControl& r) { r.set_traffic_used(-INFINITY); }, "traffic_used: -inf");
  // -0.0 compares equal to 0.0, so a plain comparison with zero would drop the field.
  add(
      "negative zero is set (it is sent)", [](AccessControl& r) { r.set_traffic_used(-0.0); },
      "traffic_used: -0");
  add(
      "large double", [](AccessControl& r) { r.set_traffic_used(1e30); }, "traffic_used: 1e+30");
  add(
      "UTF-8 kept, quotes and controls escaped",
      [](AccessControl& r) { r.set_traffic_used_unit("Grüße \"x\"\n\\"); },
      R"(traffic_used_unit: "Grüße \"x\"\n\\")");
  add(
      "negative integer", [](AccessControl& r) { r.set_traffic_used_bytes(-5); },
      "traffic_used_bytes: -5");
  // Calling the mutable accessor is enough to make the nested message present.
  add(
      "present but empty nested message", [](AccessControl& r) { r.mutable_traffic_rule(); },
      "traffic_rule: { }");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TextForm(&c.rule), c.text);
  }
}

TEST(TextForm, AbsentMessageAndUnknownFields) {
  // The type is spelled out because nullptr gives the template nothing to deduce it from.
  EXPECT_EQ(TextForm<AccessControl>(nullptr), "<nil>");
  // Bytes 08 01 set field 1 to true. 98 06 is the varint 24 + 6 * 128 = 792 = 99 * 8 + 0, the tag
  // of field 99 with wire type 0.
  AccessControl rule;
  // Field 99 (varint 7) is unknown to the schema; it is skipped.
  ASSERT_TRUE(rule.ParseFromString(std::string("\x08\x01\x98\x06\x07", 5)));
  EXPECT_EQ(TextForm(&rule), "enabled: true");
}

// Text fields keep UTF-8, but bytes fields write octal: C3 is \303, BC is \274 and FF is \377.
TEST(TextForm, BytesEscapeEveryNonAsciiByte) {
  manager::WebManager::RegularUser::CreateBatchContentResponse file;
  file.set_content("a\xC3\xBC\xFF");
  EXPECT_EQ(TextForm(&file), R"(content: "a\303\274\377")");
}

}  // namespace
}  // namespace redidore
