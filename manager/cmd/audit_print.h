#pragma once

#include <string>
#include <string_view>

#include "proto/manager/message.pb.h"

namespace redidore {

// A share (a fraction of 1) as a percentage: multiplied by 100 in single precision, then rounded
// to two decimals from the product's exact value, an exact half to the even digit ("12.12%").
std::string Percent(float share);

// The two tables of a trend reply, under "All <word> trends" and "Alarm <word> trends".
void PrintAuditTrends(const manager::WebManager::Audit::TrendsResponse& reply,
                      std::string_view word);

}  // namespace redidore
