#include "manager/cmd/output.h"

#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>

#include <charconv>
#include <cstdarg>
#include <cstdio>

#include "utils/utf8.h"

namespace redidore {

void Print(std::string_view text) { fwrite(text.data(), 1, text.size(), stdout); }

namespace {
std::string VSprintf(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int size = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0) vsnprintf(out.data(), out.size() + 1, format, args);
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

void FlushOutput() { fflush(stdout); }

// ------------------------------------------------------------------------------------ tables

namespace {

struct Cell {
  std::string_view text;
  size_t width;
};

// A line: its tab-terminated cells, then the trailing text as the last element.
using Line = std::vector<Cell>;

class TableFormatter {
 public:
  explicit TableFormatter(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      const bool has_break = end != std::string_view::npos;
      if (!has_break) end = text.size();
      Line line;
      std::string_view rest = text.substr(pos, end - pos);
      for (size_t tab; (tab = rest.find('\t')) != std::string_view::npos;) {
        line.push_back({rest.substr(0, tab), CodePointCount(rest.substr(0, tab))});
        rest.remove_prefix(tab + 1);
      }
      line.push_back({rest, 0});
      lines_.push_back(std::move(line));
      breaks_.push_back(has_break);
      pos = has_break ? end + 1 : end;
    }
    out_.reserve(text.size() + text.size() / 2);
  }

  std::string Run() {
    Format(0, lines_.size());
    return std::move(out_);
  }

 private:
  static size_t Cells(const Line& line) { return line.size() - 1; }

  void Format(size_t line0, size_t line1) {
    const size_t column = widths_.size();
    for (size_t row = line0; row < line1; ++row) {
      if (column >= Cells(lines_[row])) continue;
      WriteLines(line0, row);
      line0 = row;
      size_t width = 0;
      for (; row < line1 && column < Cells(lines_[row]); ++row) {
        width = std::max(width, lines_[row][column].width + kPadding);
      }
      widths_.push_back(width);
      Format(line0, row);
      widths_.pop_back();
      line0 = row;  // `row` ends no cell at this column: the increment may pass over it
    }
    WriteLines(line0, line1);
  }

  void WriteLines(size_t line0, size_t line1) {
    for (size_t row = line0; row < line1; ++row) {
      const Line& line = lines_[row];
      for (size_t j = 0; j < line.size(); ++j) {
        out_.append(line[j].text);
        if (j < Cells(line)) out_.append(widths_[j] - line[j].width, ' ');
      }
      if (breaks_[row]) out_.push_back('\n');
    }
  }

  static constexpr size_t kPadding = 2;
  std::vector<Line> lines_;
  std::vector<bool> breaks_;
  std::vector<size_t> widths_;
  std::string out_;
};

}  // namespace

std::string FormatTable(std::string_view text) { return TableFormatter(text).Run(); }

void TableWriter::Flush() {
  Print(FormatTable(buffer_));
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
