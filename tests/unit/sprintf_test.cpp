#include <gtest/gtest.h>

#include "utils/strings.h"

namespace redidore {
namespace {

// Short texts are formatted in a stack buffer, longer ones again at their size: both must come
// out whole, including the lengths around the buffer's size.
TEST(Sprintf, FormatsShortAndLongTexts) {
  EXPECT_EQ(Sprintf("%s\t%d", "root", 7), "root\t7");
  EXPECT_EQ(Sprintf("%s", ""), "");
  for (size_t n : {254, 255, 256, 257, 5000}) {
    const std::string text(n, 'x');
    EXPECT_EQ(Sprintf("%s|%zu", text.c_str(), n), text + "|" + std::to_string(n));
  }
}

}  // namespace
}  // namespace redidore
