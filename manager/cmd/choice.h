#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "manager/cmd/prompt.h"
#include "utils/error.h"

namespace redidore {

// The texts of a prompt that asks for one entry of a numbered list.
struct ChoicePrompt {
  std::string_view heading;   // printed before the list
  std::string_view question;  // printed after the list, on the same line
  std::string_view invalid;   // after an answer that names no entry: printed before kTryAgain
  std::string_view cancel;    // the error of a 'quit' answer
};

// Asks for one of `items` by its number, counted from 1. The heading, every entry as
// "<number>. <item> \t" (see InlineText) and the question go out on one line; an answer that is not
// the decimal number of an entry prints the `invalid` text and kTryAgain on one line and asks
// again, list included, without limit. Returns the chosen entry's position, counted from 0.
Result<size_t> AskChoice(LineReader& reader, const ChoicePrompt& texts,
                         const std::vector<std::string>& items);

}  // namespace redidore
