/*
 * Checks the validation of the audit flags and the time range message built from them. A table
 * pairs flags with the expected error and says whether a warning is printed, since a warning does
 * not stop validation. The time range is judged before the user, event and risk lists, and the
 * first failure is the one returned. A start or end of 0 counts as not set in both tests.
 */
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <string>

#include "manager/cmd/audit_options.h"
#include "manager/cmd/output.h"

namespace redidore {
namespace {

// Rows fill the flag structs by position, so reordering fields there would silently shift the
// values here.
struct ValidationCase {
  auditTimeFlags time;
  auditFilterFlags filters;
  std::string error;  // empty: passes
  // Independent of error: one row expects the warning and a failure together.
  bool warns = false;
};

// With "selfDefine" both times must be non-zero, so 100 and 0 fail while -5 and 10 pass. With
// another span, two set times bring the warning and one alone brings nothing. In "networkAdmin,
// admin ,x" the message names 'admin', trimmed, and neither the later 'x' nor the bad pieces in
// the other lists are mentioned.
const ValidationCase kValidationCases[] = {
    {{}, {}, ""},
    {{"oneWeek", 0, 0}, {}, ""},
    {{"selfDefine", -5, 10}, {}, ""},
    {{"selfDefine", 10, 5}, {}, ""},  // neither order nor size is checked
    {{"threeDay", 1, 0}, {}, ""},     // one time alone passes silently
    {{"oneWeek", 1, 2}, {}, "", true},
    {{"OneWeek", 0, 0},
     {},
     "invalid time span 'OneWeek'. Must be one of: 'threeDay', 'oneWeek', 'oneMonth', "
     "'selfDefine'"},
    {{"", 0, 0},
     {},
     "invalid time span ''. Must be one of: 'threeDay', 'oneWeek', 'oneMonth', 'selfDefine'"},
    {{"selfDefine", 100, 0}, {}, "time span is self-define. Must set start & end time"},
    {{"selfDefine", 0, 100}, {}, "time span is self-define. Must set start & end time"},
    // Lists: trimmed pieces, empty ones skipped, "all" accepted anywhere.
    {{}, {"", "networkAdmin,,regularUser", "all", " high "}, ""},
    {{}, {"", ",", "", "all,high"}, ""},
    {{}, {"", "all,networkAdmin", "authentication,\tserviceAccess", "mid,low,normal"}, ""},
    {{},
     {"", "networkAdmin, admin ,x", "Login", "bad"},
     "invalid user type 'admin'. Must be one of: 'networkAdmin', 'serviceAdmin', "
     "'shortTermUser', 'regularUser'"},
    {{},
     {"", "all", "authentication,Login", "bad"},
     "invalid event type 'Login'. Must be one of:'authentication', 'networkManagement', "
     "'userManagement', 'serviceManagement', 'configManagement', 'serviceAccess'"},
    {{},
     {"", "all", "all", "high,HIGH"},
     "invalid risk level 'HIGH'. Must be one of:'high', 'mid', 'low', 'normal'"},
    // The time range comes first; its warning is printed before a list fails.
    {{"oneMonth", 0, 0},
     {"", "x", "all", "all"},
     "invalid user type 'x'. Must be one of: 'networkAdmin', 'serviceAdmin', 'shortTermUser', "
     "'regularUser'"},
    {{"oneWeek", 1, 2},
     {"", "all", "authentication,Login", "all"},
     "invalid event type 'Login'. Must be one of:'authentication', 'networkManagement', "
     "'userManagement', 'serviceManagement', 'configManagement', 'serviceAccess'",
     true},
    {{"week", 0, 0},
     {"", "x", "all", "all"},
     "invalid time span 'week'. Must be one of: 'threeDay', 'oneWeek', 'oneMonth', "
     "'selfDefine'"},
};

// The line break, the tabs and the final newline all belong to the compared text.
constexpr const char* kWarning =
    "You've set a start time and end time, but did NOT set a timespan\n\t\t\t\tPlease set "
    "timespan to 'selfDefine' or the start/end time will be ignored.\n";

TEST(AuditValidation, TimeRangeThenListsFirstFailureWins) {
  for (const auto& c : kValidationCases) {
    SCOPED_TRACE(c.time.timespan + " [" + c.filters.userTypes + "] [" + c.filters.eventTypes +
                 "] [" + c.filters.riskLevels + "]");
    testing::internal::CaptureStdout();
    const MaybeError err = validateAuditFilters(c.time, c.filters);
    // Flushed while the capture is still on, so that buffered text ends up in it.
    FlushOutput();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.warns ? kWarning : "");
    EXPECT_EQ(err ? err->message : "", c.error);
  }
}

// The second row sets only a start of 1, and the 1 is dropped. The last keeps 2 before 1: the
// times are carried as given, not sorted.
TEST(AuditTimeRange, CarriesTheRangeOnlyWhenBothTimesAreSet) {
  struct Case {
    const char* timespan;
    int64_t start, end;
    const char* text;
  };
  const Case cases[] = {
      {"threeDay", 0, 0, R"(type: "threeDay")"},
      {"threeDay", 1, 0, R"(type: "threeDay")"},
      {"selfDefine", -5, 10, R"(type: "selfDefine" range: -5 range: 10)"},
      {"oneWeek", 2, 1, R"(type: "oneWeek" range: 2 range: 1)"},
  };
  for (const auto& c : cases) {
    Audit::TimeRangeRequest expected;
    // A mistyped expectation stops the test here instead of being compared half filled.
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.text, &expected));
    // Generated messages have no operator==, so their serialized bytes are compared.
    EXPECT_EQ(buildAuditTimeRange({c.timespan, c.start, c.end}).SerializeAsString(),
              expected.SerializeAsString())
        << c.text;
  }
}

}  // namespace
}  // namespace redidore
