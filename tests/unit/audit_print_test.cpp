#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "manager/cmd/audit_print.h"

namespace redidore {
namespace {

TEST(Percent, MultipliesInSinglePrecisionAndRoundsTheExactProductHalfToEven) {
  struct Case {
    float share;
    const char* text;
  };
  const Case cases[] = {
      {0.5f, "50.00%"},
      {0.0f, "0.00%"},
      {1.0f, "100.00%"},
      {0.12125f, "12.12%"},  // the product is exactly 12.125: the even digit
      {0.00005f, "0.00%"},
      {0.0001f, "0.01%"},
      {0.99999f, "100.00%"},
      {1.0f / 3.0f, "33.33%"},
      // A product in double precision would round these the other way.
      {0.00035f, "0.04%"},
      {0.00065f, "0.06%"},
      {-0.25f, "-25.00%"},
      {INFINITY, "inf%"},
  };
  for (const auto& c : cases) EXPECT_EQ(Percent(c.share), c.text) << c.share;
}

}  // namespace
}  // namespace redidore
