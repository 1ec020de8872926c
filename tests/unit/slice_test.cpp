/*
 * Checks two ways to cut a text at commas: SplitFilterEmpty collects the non-empty pieces,
 * EveryPiece hands pieces to a callback that can stop the walk.
 */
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

TEST(EveryPiece, VisitsEveryPieceEmptyOnesIncludedUntilOneIsRefused) {
  // The default for `refused` matches no piece used here, so the walk reaches the end.
  const auto pieces = [](std::string_view text, std::string_view refused = "\x01") {
    std::vector<std::string> seen;
    const bool all = EveryPiece(text, ',', [&](std::string_view piece) {
      seen.emplace_back(piece);
      return piece != refused;
    });
    return std::make_pair(all, seen);
  };
  using Pieces = std::vector<std::string>;
  EXPECT_EQ(pieces(""), std::make_pair(true, Pieces{""}));
  EXPECT_EQ(pieces(",a,,b c,"), std::make_pair(true, Pieces{"", "a", "", "b c", ""}));
  // "x" is recorded before it is refused; "b" is not visited.
  EXPECT_EQ(pieces("a,x,b", "x"), std::make_pair(false, Pieces{"a", "x"}));
}

}  // namespace
}  // namespace redidore
