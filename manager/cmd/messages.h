#pragma once

// Texts that several commands show.
namespace redidore {

// What the manager's password rule asks for: shown instead of the manager's own error when it
// refuses a password (see BreaksPasswordRule).
inline constexpr const char* kPasswordRules =
    "password must have at least 6 digits and at most 128 digits; if using special characters, "
    "choose from '!', '@', '$', '.', '-', '_'";

// Follows the line that says why an answer to a prompt was refused; the prompt then asks again.
inline constexpr const char* kTryAgain = "Please try again or type 'quit' to cancel";

}  // namespace redidore
