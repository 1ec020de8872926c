#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace redidore {

// Called first by main: makes sure descriptors 0 to 2 are open (using a closed one still fails)
// and notes which of standard output and standard error are terminals. On a terminal, control
// characters and stray bytes are written in a visible escaped form; to a pipe or a file every
// byte goes out unchanged.
void InitOutput();

// Standard input as the process received it: stdin, or an empty input when descriptor 0 was
// closed at start and a library took its number before InitOutput could.
FILE* StandardInput();

// All normal output, prompts included, goes to standard output through these. Output that
// cannot be written is noted; the process then ends with "write /dev/stdout: <reason>" and
// status 1 instead of succeeding (see Exit).
void Print(std::string_view text);
void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void FlushOutput();

// The number of code points `text` takes once printed: on a terminal, where the characters a
// terminal would act on are written escaped, that of its escaped form.
size_t PrintedWidth(std::string_view text);

// A text from the manager set inside a line of the program's own making (an entry of a numbered
// list). Bound for a terminal, its line breaks and tabs are escaped too (\x0a, \x09), so that it
// cannot pose as lines or entries of its own; for a pipe or a file it is returned unchanged.
std::string InlineText(std::string_view text);

// Ends the process: flushes standard output, then exits with `status` without tearing anything
// down (the exit closes the connection). A success whose output could not be written becomes a
// failure with one dated line naming the write error.
[[noreturn]] void Exit(int status);
// Ends the process as a failure: standard output flushed, then one line on standard error (local
// date and time as YYYY/MM/DD HH:MM:SS, a space, `text`) and exit status 1.
[[noreturn]] void Fatal(std::string_view text);

}  // namespace redidore
