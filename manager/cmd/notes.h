#pragma once

// Notes the manual page prints under several commands (Command::notes): what their flags do
// beyond what the flag names tell.

namespace redidore {

// Commands with the access-rule flags.
inline constexpr const char* kAccessRuleNotes =
    "An access rule is switched off unless --enabled true is given. Weekday names are written "
    "out in full and in lower case (monday to sunday, separated by commas). The rule's "
    "--start-time and --end-time are clock times HH:MM:SS (00:00:00 to 23:59:59), given "
    "together.";

// Audit commands with --timespan, --start-time and --end-time.
inline constexpr const char* kAuditTimeNotes =
    "--start-time and --end-time are Unix times in seconds (1796083200 is 2026-12-01 00:00:00 "
    "UTC), and count only with --timespan selfDefine, which needs both; with any other time span "
    "they are ignored.";

// Commands that ask for a verification code, after the sentence that says which code:
// how the answer is read, and how a script gives it.
inline constexpr const char* kCodeAnswer =
    "The code is read as one line from standard input (white space around it is ignored); a "
    "code the manager refuses is asked for again, and quit, in any letter case, cancels. A "
    "script writes the code on the command's standard input (a pipe or a here-document); when "
    "standard input ends before a line, the command fails with \"error reading input: EOF\".";

}  // namespace redidore
