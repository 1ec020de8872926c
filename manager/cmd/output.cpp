#include "manager/cmd/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "utils/clock.h"
#include "utils/strings.h"
#include "utils/system_error.h"
#include "utils/utf8.h"

namespace redidore {

namespace {

// The first failure to write standard output (an errno value), or 0. Once output has failed,
// nothing more is written; the process then ends as a failure (see Exit).
int outputError = 0;
// Whether standard output and standard error are terminals (InitOutput finds out): text bound
// for a terminal has its control characters and stray bytes shown instead of acted on.
bool stdoutTerminal = false;
bool stderrTerminal = false;
// Whether descriptor 0 was closed at start and taken by a library before InitOutput ran.
bool standardInputTaken = false;

void NoteOutputError() {
  if (outputError == 0) outputError = errno != 0 ? errno : EIO;
}

// Writes the one dated line to standard error.
void WriteErrorLine(std::string_view text) {
  std::string line = LocalTime(UnixNow(), "%Y/%m/%d %H:%M:%S ");
  if (stderrTerminal && NeedsTerminalEscape(text)) {
    line.append(EscapeForTerminal(text));
  } else {
    line.append(text);
  }
  if (line.back() != '\n') line.push_back('\n');
  fwrite(line.data(), 1, line.size(), stderr);
  fflush(stderr);
}

}  // namespace

void InitOutput() {
  // A standard descriptor that is closed is taken by /dev/null, so that no file or socket opened
  // later can land on it: standard input then reads as empty, and the two outputs, opened the
  // wrong way round, still fail to write as they would have.
  // Where a library's constructor ran first (in a build with shared libraries) and took the
  // number 0 for a descriptor of its own, that one is marked close-on-exec, which an inherited
  // standard input never is: prompts then read an empty input instead of the library's descriptor.
  if (const int flags = fcntl(0, F_GETFD); flags < 0 && errno == EBADF) {
    open("/dev/null", O_RDONLY);
  } else if (flags >= 0 && (flags & FD_CLOEXEC) != 0) {
    standardInputTaken = true;
  }
  if (fcntl(1, F_GETFD) < 0 && errno == EBADF) open("/dev/null", O_RDONLY);
  if (fcntl(2, F_GETFD) < 0 && errno == EBADF) open("/dev/null", O_RDONLY);
  stdoutTerminal = isatty(1) == 1;
  stderrTerminal = isatty(2) == 1;
}

FILE* StandardInput() {
  if (!standardInputTaken) return stdin;
  static FILE* const empty = fopen("/dev/null", "re");
  return empty != nullptr ? empty : stdin;
}

void Print(std::string_view text) {
  if (outputError != 0 || text.empty()) return;
  std::string escaped;
  if (stdoutTerminal && NeedsTerminalEscape(text)) text = escaped = EscapeForTerminal(text);
  errno = 0;
  if (fwrite(text.data(), 1, text.size(), stdout) != text.size()) NoteOutputError();
}

void Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Print(VSprintf(format, args));
  va_end(args);
}

size_t PrintedWidth(std::string_view text) {
  if (stdoutTerminal && NeedsTerminalEscape(text)) return CodePointCount(EscapeForTerminal(text));
  return CodePointCount(text);
}

std::string InlineText(std::string_view text) {
  if (!stdoutTerminal) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\n') {
      out += "\\x0a";
    } else if (c == '\t') {
      out += "\\x09";
    } else {
      out += c;
    }
  }
  return out;
}

void FlushOutput() {
  if (outputError != 0) return;
  errno = 0;
  if (fflush(stdout) != 0) NoteOutputError();
}

void Exit(int status) {
  FlushOutput();
  if (status == 0 && outputError != 0) {
    WriteErrorLine("write /dev/stdout: " + SystemErrorText(outputError));
    status = 1;
  }
  fflush(stderr);
  _exit(status);
}

// A command that failed reports its own error, even when its output failed as well.
void Fatal(std::string_view text) {
  FlushOutput();
  WriteErrorLine(text);
  _exit(1);
}

}  // namespace redidore
