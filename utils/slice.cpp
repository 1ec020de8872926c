/*
 * Collects the non-empty pieces that EveryPiece visits: "a,,b" split at a comma gives "a" and "b".
 */
#include "utils/slice.h"

namespace redidore {

std::vector<std::string> SplitFilterEmpty(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  EveryPiece(text, separator, [&](std::string_view piece) {
    if (!piece.empty()) pieces.emplace_back(piece);
    return true;
  });
  return pieces;
}

}  // namespace redidore
