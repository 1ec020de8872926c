#pragma once

namespace testkit {

// The rule the access-control flags describe when none is given.
constexpr const char* kDefaultRule =
    "access_control { time_rule { weekdays: [true, true, true, true, true, true, true] "
    "start_time: \"00:00:00\" end_time: \"23:59:59\" } traffic_rule { limit_type: \"unlimited\" "
    "period_length: 1 period_unit: \"month\" traffic_limit: 9999 traffic_limit_unit: \"gb\" } }";

}  // namespace testkit
