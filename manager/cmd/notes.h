#pragma once

// Notes the manual page prints under several commands (Command::notes). The notes of a flag
// group come with its flags (Command::AddFlagGroup).

namespace redidore {

// Commands that ask for a verification code, after the sentence that says which code:
// how the answer is read, and how a script gives it.
inline constexpr const char* kCodeAnswer =
    "The code is read as one line from standard input (white space around it is ignored); a "
    "code the manager refuses is asked for again, and quit, in any letter case, cancels. A "
    "script writes the code on the command's standard input (a pipe or a here-document); when "
    "standard input ends before a line, the command fails with \"error reading input: EOF\".";

}  // namespace redidore
