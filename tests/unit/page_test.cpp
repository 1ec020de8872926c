/*
 * Checks PageCount's rounding over a table of totals and page sizes.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "manager/cmd/page.h"

namespace redidore {
namespace {

TEST(PageCount, RoundsUpWithoutDividingByZeroOrWrapping) {
  struct Case {
    uint64_t total, pageSize, pages;
  };
  // 45 items at 20 a page need 3 pages; adding pageSize - 1 to UINT64_MAX before dividing would
  // wrap.
  const Case cases[] = {
      {45, 20, 3},
      {40, 20, 2},
      {0, 20, 0},
      {1, 1, 1},
      {45, 0, 0},
      {UINT64_MAX, 2, UINT64_MAX / 2 + 1},
      {UINT64_MAX, UINT64_MAX, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PageCount(c.total, c.pageSize), c.pages) << c.total << " / " << c.pageSize;
  }
}

}  // namespace
}  // namespace redidore
