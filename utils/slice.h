#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace redidore {

// Calls `visit` with each piece of `text` between separators, empty pieces included ("" is one
// empty piece), until it returns false; returns whether every piece was visited.
template <typename Visit>
bool EveryPiece(std::string_view text, char separator, Visit visit) {
  for (;;) {
    const size_t end = text.find(separator);
    if (!visit(text.substr(0, end))) return false;
    if (end == std::string_view::npos) return true;
    text.remove_prefix(end + 1);
  }
}

// Splits `text` at every `separator` and drops the empty pieces. Pieces are not trimmed.
std::vector<std::string> SplitFilterEmpty(std::string_view text, char separator);

// Appends to a repeated text field (anything with Add(std::string&&), as a request's repeated
// field) the pieces of a comma-separated flag value, empty pieces dropped (SplitFilterEmpty).
template <typename Field>
void AddSplit(Field* field, std::string_view text) {
  for (auto& piece : SplitFilterEmpty(text, ',')) field->Add(std::move(piece));
}

}  // namespace redidore
