#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "proto/manager/message.pb.h"
#include "utils/strings.h"

namespace redidore {
namespace {

TEST(ListForm, BracketsAndSingleBlanksOverAnyRangeOfTexts) {
  EXPECT_EQ(ListForm(std::vector<std::string>{}), "[]");
  EXPECT_EQ(ListForm(std::vector<std::string>{"a", "b c"}), "[a b c]");
  EXPECT_EQ(ListForm(std::array<std::string_view, 3>{"", "x", ""}), "[ x ]");
  manager::Common::Version::UpdateResponse reply;  // a repeated text field
  reply.add_features("f1");
  reply.add_features("f 2");
  EXPECT_EQ(ListForm(reply.features()), "[f1 f 2]");
}

TEST(OneOf, ExactMatchOnly) {
  EXPECT_TRUE(OneOf("gb", {"mb", "gb"}));
  EXPECT_FALSE(OneOf("GB", {"mb", "gb"}));
  EXPECT_FALSE(OneOf("", {"mb", "gb"}));
  constexpr std::array<std::string_view, 2> kWords = {"day", "month"};
  EXPECT_TRUE(OneOf("month", kWords));
  EXPECT_FALSE(OneOf("mon", kWords));
}

}  // namespace
}  // namespace redidore
