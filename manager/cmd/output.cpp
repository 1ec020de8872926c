#include "manager/cmd/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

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

void NoteOutputError() {
  if (outputError == 0) outputError = errno != 0 ? errno : EIO;
}

// Writes the one dated line to standard error.
void WriteErrorLine(std::string_view text) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  const size_t size = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp, size);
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
  if (fcntl(0, F_GETFD) < 0 && errno == EBADF) open("/dev/null", O_RDONLY);
  if (fcntl(1, F_GETFD) < 0 && errno == EBADF) open("/dev/null", O_RDONLY);
  if (fcntl(2, F_GETFD) < 0 && errno == EBADF) open("/dev/null", O_RDONLY);
  stdoutTerminal = isatty(1) == 1;
  stderrTerminal = isatty(2) == 1;
}

void Print(std::string_view text) {
  if (outputError != 0 || text.empty()) return;
  std::string escaped;
  if (stdoutTerminal && NeedsTerminalEscape(text)) text = escaped = EscapeForTerminal(text);
  errno = 0;
  if (fwrite(text.data(), 1, text.size(), stdout) != text.size()) NoteOutputError();
}

namespace {
// Formats into a stack buffer first: the usual short text then takes one formatting pass and
// one allocation; a longer one is formatted again at its exact size.
std::string VSprintf(const char* format, va_list args) {
  char small[256];
  va_list copy;
  va_copy(copy, args);
  const int size = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (size <= 0) return {};
  if (static_cast<size_t>(size) < sizeof small) return std::string(small, size);
  std::string out(static_cast<size_t>(size), '\0');
  vsnprintf(out.data(), out.size() + 1, format, args);
  return out;
}
}  // namespace

void Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Print(VSprintf(format, args));
  va_end(args);
}

std::string Sprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = VSprintf(format, args);
  va_end(args);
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

// ------------------------------------------------------------------------------------ tables

namespace {

// Calls visit(line, whether a line break ends it) for every line of the pieces, in order. Each
// piece ends with a whole line (all but the last with its line break).
template <typename Visit>
void ForEachLine(const std::vector<std::string_view>& pieces, Visit visit) {
  for (std::string_view piece : pieces) {
    size_t pos = 0;
    while (pos < piece.size()) {
      const size_t end = piece.find('\n', pos);
      if (end == std::string_view::npos) {
        visit(piece.substr(pos), false);
        break;
      }
      visit(piece.substr(pos, end - pos), true);
      pos = end + 1;
    }
  }
}

constexpr size_t kChunk = 64 * 1024;

// Prints `out` and empties it once it holds kChunk bytes or more.
void PrintChunk(std::string& out) {
  if (out.size() < kChunk) return;
  Print(out);
  out.clear();
}

}  // namespace

// The column blocks open at a line are those of its tab-terminated cells: a line with n cells
// continues (or starts) the blocks of positions 0 to n-1 and ends any block at position n or
// above. Measuring numbers the blocks in the order they start and finds each one's width; writing
// meets them again in the same order, measuring each cell again instead of keeping the widths of
// all cells. Both sweeps are flat, whatever the shape of a line.
void TableLayout::Measure(std::string_view line) {
  size_t column = 0;
  for (size_t tab; (tab = line.find('\t')) != std::string_view::npos; ++column) {
    if (column >= open_) {
      if (blockAt_.size() <= column) blockAt_.resize(column + 1);
      blockAt_[column] = widths_.size();
      widths_.push_back(0);
    }
    size_t& width = widths_[blockAt_[column]];
    width = std::max(width, CodePointCount(line.substr(0, tab)) + kPadding);
    line.remove_prefix(tab + 1);
  }
  open_ = column;
}

void TableLayout::StartWriting() {
  open_ = 0;
  next_ = 0;
}

void TableLayout::Write(std::string_view line, bool lineBreak, std::string& out) {
  size_t column = 0;
  for (size_t tab; (tab = line.find('\t')) != std::string_view::npos; ++column) {
    if (column >= open_) blockAt_[column] = next_++;
    const std::string_view cell = line.substr(0, tab);
    out.append(cell);
    out.append(widths_[blockAt_[column]] - CodePointCount(cell), ' ');
    line.remove_prefix(tab + 1);
  }
  open_ = column;
  out.append(line);
  if (lineBreak) out.push_back('\n');
}

namespace {

// Lays out the lines of `pieces` into `out`; `printing` prints them a chunk at a time instead.
void LayOut(const std::vector<std::string_view>& pieces, std::string& out, bool printing) {
  TableLayout layout;
  ForEachLine(pieces, [&](std::string_view line, bool) { layout.Measure(line); });
  layout.StartWriting();
  ForEachLine(pieces, [&](std::string_view line, bool lineBreak) {
    layout.Write(line, lineBreak, out);
    if (printing) PrintChunk(out);
  });
  if (printing) Print(out);
}

}  // namespace

std::string FormatTable(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  LayOut({text}, out, false);
  return out;
}

TableWriter::TableWriter(Pass pass, TableLayout* layout) : pass_(pass), layout_(layout) {}

void TableWriter::Seal() {
  if (buffer_.back() != '\n') return;  // a line still open
  blocks_.push_back(std::move(buffer_));
  buffer_ = std::string();
  buffer_.reserve(kBlock + kBlock / 4);
}

void TableWriter::Append(std::string_view text) { buffer_.append(text); }

void TableWriter::End(char separator) {
  buffer_.push_back(separator);
  if (separator == '\n') LineDone();
}

// Measures or writes the whole lines collected so far; with `last`, the open line too.
void TableWriter::Take(bool last) {
  size_t pos = 0;
  for (size_t end; (end = buffer_.find('\n', pos)) != std::string::npos; pos = end + 1) {
    Line(std::string_view(buffer_).substr(pos, end - pos), true);
  }
  if (last && pos < buffer_.size()) {
    Line(std::string_view(buffer_).substr(pos), false);
    pos = buffer_.size();
  }
  if (pos == buffer_.size()) {
    buffer_.clear();  // the usual case: a row is a whole line
  } else {
    buffer_.erase(0, pos);
  }
}

void TableWriter::Line(std::string_view line, bool lineBreak) {
  if (pass_ == Pass::kMeasure) {
    layout_->Measure(line);
    return;
  }
  layout_->Write(line, lineBreak, out_);
  PrintChunk(out_);
}

// The table goes out in chunks, so that it never sits in memory whole next to its text.
void TableWriter::Flush() {
  std::vector<std::string_view> pieces(blocks_.begin(), blocks_.end());
  pieces.push_back(buffer_);
  std::string out;
  LayOut(pieces, out, true);
  blocks_.clear();
  buffer_.clear();
}

void PrintTable(const std::function<void(TableWriter&)>& rows) {
  TableLayout layout;
  TableWriter measure(TableWriter::Pass::kMeasure, &layout);
  rows(measure);
  measure.Take(true);
  layout.StartWriting();
  TableWriter write(TableWriter::Pass::kWrite, &layout);
  rows(write);
  write.Take(true);
  Print(write.out_);
}

// ------------------------------------------------------------------------------------ list form

std::string ListForm(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out.append(items[i]);
  }
  out.push_back(']');
  return out;
}

}  // namespace redidore
