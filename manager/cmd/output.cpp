#include "manager/cmd/output.h"

#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>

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

// "<reason>" as the system words it, in lower case.
std::string Reason(int err) {
  std::string reason = strerror(err);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
  return reason;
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
  // A standard descriptor that is closed is taken by /dev/null opened the wrong way round: no
  // file or socket opened later can land on it, and using it still fails as it would have.
  if (fcntl(0, F_GETFD) < 0 && errno == EBADF) open("/dev/null", O_WRONLY);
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
    WriteErrorLine("write /dev/stdout: " + Reason(outputError));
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

// Lays out the text as FormatTable says, in two flat sweeps over the lines. The column blocks
// open at a line are those of its tab-terminated cells: a line with n cells continues (or
// starts) the blocks of positions 0 to n-1 and ends any block at position n or above. The first
// sweep numbers the blocks in the order they start and finds each one's width; the second
// meets them again in the same order while writing. The cells are not copied: each line keeps
// where it ends and the widths of its cells, all lines' widths in one array.
class TableFormatter {
 public:
  explicit TableFormatter(std::string_view text) : text_(text) {
    first_.push_back(0);
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      std::string_view rest = text.substr(pos, end - pos);
      for (size_t tab; (tab = rest.find('\t')) != std::string_view::npos;) {
        widths_.push_back(CodePointCount(rest.substr(0, tab)));
        rest.remove_prefix(tab + 1);
      }
      ends_.push_back(end);
      first_.push_back(widths_.size());
      pos = end < text.size() ? end + 1 : end;
    }
    size_t open = 0;  // blocks open after the previous line, at positions 0 to open-1
    for (size_t row = 0; row < ends_.size(); ++row) {
      const size_t cells = Cells(row);
      if (blockAt_.size() < cells) blockAt_.resize(cells);
      for (size_t column = open; column < cells; ++column) {
        blockAt_[column] = blocks_.size();
        blocks_.push_back(0);
      }
      open = cells;
      for (size_t column = 0; column < cells; ++column) {
        size_t& width = blocks_[blockAt_[column]];
        width = std::max(width, Width(row, column) + kPadding);
      }
    }
  }

  // Appends the table to `out`. With a `sink`, hands `out` over and empties it whenever it
  // holds kChunk bytes or more, and at the end.
  void Run(std::string& out, void (*sink)(std::string_view) = nullptr) {
    size_t open = 0;
    size_t next = 0;  // the number of the next block to start
    for (size_t row = 0; row < ends_.size(); ++row) {
      const size_t cells = Cells(row);
      for (size_t column = open; column < cells; ++column) blockAt_[column] = next++;
      open = cells;
      const size_t begin = row == 0 ? 0 : ends_[row - 1] + 1;
      std::string_view rest = text_.substr(begin, ends_[row] - begin);
      for (size_t column = 0; column < cells; ++column) {
        const size_t tab = rest.find('\t');
        out.append(rest.substr(0, tab));
        out.append(blocks_[blockAt_[column]] - Width(row, column), ' ');
        rest.remove_prefix(tab + 1);
      }
      out.append(rest);
      if (ends_[row] < text_.size()) out.push_back('\n');
      if (sink != nullptr && out.size() >= kChunk) {
        sink(out);
        out.clear();
      }
    }
    if (sink != nullptr && !out.empty()) {
      sink(out);
      out.clear();
    }
  }

 private:
  static constexpr size_t kPadding = 2;
  static constexpr size_t kChunk = 64 * 1024;

  size_t Cells(size_t row) const { return first_[row + 1] - first_[row]; }
  size_t Width(size_t row, size_t column) const { return widths_[first_[row] + column]; }

  std::string_view text_;
  std::vector<size_t> ends_;     // per line: the offset of its line break, or the text's end
  std::vector<size_t> first_;    // per line: the index in widths_ of its first cell; one more
  std::vector<size_t> widths_;   // widths of the tab-terminated cells, line after line
  std::vector<size_t> blocks_;   // per column block, in the order they start: its width
  std::vector<size_t> blockAt_;  // per position: the block open there at the current line
};

}  // namespace

std::string FormatTable(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  TableFormatter(text).Run(out);
  return out;
}

// The table goes out in pieces, so that it never sits in memory whole next to its text.
void TableWriter::Flush() {
  std::string out;
  TableFormatter(buffer_).Run(out, Print);
  buffer_.clear();
}

// ------------------------------------------------------------------------------------ text form

namespace {

using google::protobuf::TextFormat;

// The library's single-line printer, with three changes: a nested message reads
// `name: { ... }`, floating-point numbers take their shortest round-trip form, and text keeps
// its UTF-8 characters (only quotes, backslashes and control characters are escaped).
class ValuePrinter : public TextFormat::FastFieldValuePrinter {
 public:
  void PrintFloat(float value, TextFormat::BaseTextGenerator* out) const override {
    PrintShortest(value, out);
  }
  void PrintDouble(double value, TextFormat::BaseTextGenerator* out) const override {
    PrintShortest(value, out);
  }
  void PrintString(const std::string& value, TextFormat::BaseTextGenerator* out) const override {
    out->PrintString(Quote(value, /*keepHighBytes=*/true));
  }
  void PrintBytes(const std::string& value, TextFormat::BaseTextGenerator* out) const override {
    out->PrintString(Quote(value, /*keepHighBytes=*/false));
  }
  void PrintMessageStart(const google::protobuf::Message&, int, int, bool,
                         TextFormat::BaseTextGenerator* out) const override {
    out->PrintLiteral(": { ");
  }
  bool PrintMessageContent(const google::protobuf::Message&, int, int, bool,
                           TextFormat::BaseTextGenerator*) const override {
    return false;
  }
  void PrintMessageEnd(const google::protobuf::Message&, int, int, bool,
                       TextFormat::BaseTextGenerator* out) const override {
    out->PrintLiteral("} ");
  }

 private:
  // Double quotes around `value`, with quotes, backslashes and control characters escaped (and
  // bytes from 0x80 up, unless they are kept as text).
  static std::string Quote(const std::string& value, bool keepHighBytes) {
    std::string quoted = "\"";
    for (unsigned char c : value) {
      switch (c) {
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        case '"': quoted += "\\\""; break;
        case '\'': quoted += "\\'"; break;
        case '\\': quoted += "\\\\"; break;
        default:
          if (c < 0x20 || c == 0x7F || (c >= 0x80 && !keepHighBytes)) {
            quoted += '\\';
            quoted += static_cast<char>('0' + (c >> 6));
            quoted += static_cast<char>('0' + ((c >> 3) & 7));
            quoted += static_cast<char>('0' + (c & 7));
          } else {
            quoted += static_cast<char>(c);
          }
      }
    }
    return quoted + '"';
  }

  template <typename T>
  static void PrintShortest(T value, TextFormat::BaseTextGenerator* out) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out->Print(buf, ec == std::errc() ? static_cast<size_t>(end - buf) : 0);
  }
};

const TextFormat::Printer& SingleLinePrinter() {
  static const TextFormat::Printer* printer = [] {
    auto* p = new TextFormat::Printer;
    p->SetSingleLineMode(true);
    p->SetHideUnknownFields(true);
    p->SetDefaultFieldValuePrinter(new ValuePrinter);
    return p;
  }();
  return *printer;
}

}  // namespace

std::string TextForm(const google::protobuf::Message* message) {
  if (message == nullptr) return "<nil>";
  std::string out;
  SingleLinePrinter().PrintToString(*message, &out);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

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
