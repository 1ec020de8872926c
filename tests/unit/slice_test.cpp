#include <gtest/gtest.h>

#include "utils/slice.h"

namespace redidore {
namespace {

TEST(SplitFilterEmpty, DropsEmptyPiecesAndKeepsBlanks) {
  EXPECT_EQ(SplitFilterEmpty("a,,b, c,", ','), (std::vector<std::string>{"a", "b", " c"}));
  EXPECT_TRUE(SplitFilterEmpty("", ',').empty());
  EXPECT_TRUE(SplitFilterEmpty(",,", ',').empty());
  EXPECT_EQ(SplitFilterEmpty("only", ','), (std::vector<std::string>{"only"}));
}

}  // namespace
}  // namespace redidore
