#include "manager/cmd/output.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <unistd.h>
#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <unordered_map>

#include "utils/utf8.h"

namespace redidore {

void Print(std::string_view text) { fwrite(text.data(), 1, text.size(), stdout); }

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

void FlushOutput() { fflush(stdout); }

void Exit(int status) {
  FlushOutput();
  fflush(stderr);
  _exit(status);
}

void Fatal(std::string_view text) {
  FlushOutput();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  const size_t size = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp, size);
  line.append(text);
  if (line.back() != '\n') line.push_back('\n');
  fwrite(line.data(), 1, line.size(), stderr);
  Exit(1);
}

// ------------------------------------------------------------------------------------ tables

namespace {

// Lays out the text as FormatTable says. The text may come in several blocks, each ending with
// a whole line (all but the last with its line break). The cells are not copied: each line keeps
// the widths of its tab-terminated cells, all lines' widths in one array, and the lines are read
// again, in order, while writing.
class TableFormatter {
 public:
  explicit TableFormatter(const std::vector<std::string_view>& blocks) : blocks_(blocks) {
    first_.push_back(0);
    for (std::string_view block : blocks) {
      size_t pos = 0;
      while (pos < block.size()) {
        size_t end = block.find('\n', pos);
        if (end == std::string_view::npos) end = block.size();
        std::string_view rest = block.substr(pos, end - pos);
        for (size_t tab; (tab = rest.find('\t')) != std::string_view::npos;) {
          widths_.push_back(static_cast<uint32_t>(CodePointCount(rest.substr(0, tab))));
          rest.remove_prefix(tab + 1);
        }
        first_.push_back(static_cast<uint32_t>(widths_.size()));
        pos = end < block.size() ? end + 1 : end;
      }
    }
  }

  // Appends the table to `out`. With a `sink`, hands `out` over and empties it whenever it
  // holds kChunk bytes or more, and at the end.
  void Run(std::string& out, void (*sink)(std::string_view) = nullptr) {
    out_ = &out;
    sink_ = sink;
    Format(0, first_.size() - 1);
    if (sink_ != nullptr) Drain();
  }

 private:
  static constexpr size_t kPadding = 2;
  static constexpr size_t kChunk = 64 * 1024;

  size_t Cells(size_t row) const { return first_[row + 1] - first_[row]; }
  size_t Width(size_t row, size_t column) const { return widths_[first_[row] + column]; }

  void Format(size_t line0, size_t line1) {
    const size_t column = columns_.size();
    for (size_t row = line0; row < line1; ++row) {
      if (column >= Cells(row)) continue;
      WriteLines(line0, row);
      line0 = row;
      size_t width = 0;
      for (; row < line1 && column < Cells(row); ++row) {
        width = std::max(width, Width(row, column) + kPadding);
      }
      columns_.push_back(width);
      Format(line0, row);
      columns_.pop_back();
      line0 = row;  // `row` ends no cell at this column: the increment may pass over it
    }
    WriteLines(line0, line1);
  }

  // Writes the lines line0 to line1; Format asks for every line once, in order, so the lines are
  // read from where the last call stopped.
  void WriteLines(size_t line0, size_t line1) {
    std::string& out = *out_;
    for (size_t row = line0; row < line1; ++row) {
      while (pos_ == blocks_[block_].size()) ++block_, pos_ = 0;
      const std::string_view block = blocks_[block_];
      size_t end = block.find('\n', pos_);
      if (end == std::string_view::npos) end = block.size();
      std::string_view rest = block.substr(pos_, end - pos_);
      for (size_t j = 0; j < Cells(row); ++j) {
        const size_t tab = rest.find('\t');
        out.append(rest.substr(0, tab));
        out.append(columns_[j] - Width(row, j), ' ');
        rest.remove_prefix(tab + 1);
      }
      out.append(rest);
      pos_ = end;
      if (end < block.size()) {
        out.push_back('\n');
        ++pos_;
      }
      if (sink_ != nullptr && out.size() >= kChunk) Drain();
    }
  }

  void Drain() {
    if (out_->empty()) return;
    sink_(*out_);
    out_->clear();
  }

  const std::vector<std::string_view>& blocks_;
  size_t block_ = 0;  // where the next line to write starts
  size_t pos_ = 0;
  std::vector<uint32_t> first_;   // per line: the index in widths_ of its first cell; one more
  std::vector<uint32_t> widths_;  // widths of the tab-terminated cells, line after line
  std::vector<size_t> columns_;   // widths of the column blocks around the lines being written
  std::string* out_ = nullptr;
  void (*sink_)(std::string_view) = nullptr;
};

}  // namespace

std::string FormatTable(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  TableFormatter({text}).Run(out);
  return out;
}

void TableWriter::Seal() {
  if (buffer_.back() != '\n') return;  // a line still open
  blocks_.push_back(std::move(buffer_));
  buffer_ = std::string();
  buffer_.reserve(kBlock + kBlock / 4);
}

// The table goes out in pieces, so that it never sits in memory whole next to its text.
void TableWriter::Flush() {
  std::vector<std::string_view> blocks(blocks_.begin(), blocks_.end());
  blocks.push_back(buffer_);
  std::string out;
  TableFormatter(blocks).Run(out, Print);
  blocks_.clear();
  buffer_.clear();
}

// ------------------------------------------------------------------------------------ text form

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// Double quotes around `value`, with quotes, backslashes and control characters escaped (and
// bytes from 0x80 up, unless they are kept as text).
void AppendQuoted(std::string_view value, bool keepHighBytes, std::string& out) {
  out.push_back('"');
  const auto plain = [keepHighBytes](unsigned char c) {
    return c >= 0x20 && c != 0x7F && c != '"' && c != '\'' && c != '\\' &&
           (c < 0x80 || keepHighBytes);
  };
  size_t run = 0;  // where the characters not yet appended start
  for (size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (plain(c)) continue;
    out.append(value.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '\n': out.append("\\n", 2); break;
      case '\r': out.append("\\r", 2); break;
      case '\t': out.append("\\t", 2); break;
      case '"': out.append("\\\"", 2); break;
      case '\'': out.append("\\'", 2); break;
      case '\\': out.append("\\\\", 2); break;
      default: {
        const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)),
                              static_cast<char>('0' + ((c >> 3) & 7)),
                              static_cast<char>('0' + (c & 7))};
        out.append(octal, 4);
      }
    }
  }
  out.append(value.data() + run, value.size() - run);
  out.push_back('"');
}

// Numbers in their shortest form that reads back the same (floating point included).
template <typename T>
void AppendNumber(T value, std::string& out) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec == std::errc()) out.append(buf, end);
}

void AppendFields(const Message& message, std::string& out);

// One value of `field` (element `index` of a repeated field), each followed by a blank:
// `name: value `, a nested message as `name: { ... } `.
void AppendField(const Message& message, const Reflection& reflection, const FieldDescriptor& field,
                 int index, std::string& out) {
  const bool repeated = field.is_repeated();
  out.append(field.name());
  std::string scratch;
  switch (field.cpp_type()) {
    case FieldDescriptor::CPPTYPE_MESSAGE:
      out.append(": { ");
      AppendFields(repeated ? reflection.GetRepeatedMessage(message, &field, index)
                            : reflection.GetMessage(message, &field),
                   out);
      out.append("} ");
      return;
    case FieldDescriptor::CPPTYPE_INT32:
      out.append(": ");
      AppendNumber(repeated ? reflection.GetRepeatedInt32(message, &field, index)
                            : reflection.GetInt32(message, &field),
                   out);
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      out.append(": ");
      AppendNumber(repeated ? reflection.GetRepeatedInt64(message, &field, index)
                            : reflection.GetInt64(message, &field),
                   out);
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      out.append(": ");
      AppendNumber(repeated ? reflection.GetRepeatedUInt32(message, &field, index)
                            : reflection.GetUInt32(message, &field),
                   out);
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      out.append(": ");
      AppendNumber(repeated ? reflection.GetRepeatedUInt64(message, &field, index)
                            : reflection.GetUInt64(message, &field),
                   out);
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      out.append(": ");
      AppendNumber(repeated ? reflection.GetRepeatedFloat(message, &field, index)
                            : reflection.GetFloat(message, &field),
                   out);
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      out.append(": ");
      AppendNumber(repeated ? reflection.GetRepeatedDouble(message, &field, index)
                            : reflection.GetDouble(message, &field),
                   out);
      break;
    case FieldDescriptor::CPPTYPE_BOOL: {
      const bool value = repeated ? reflection.GetRepeatedBool(message, &field, index)
                                  : reflection.GetBool(message, &field);
      out.append(value ? ": true" : ": false");
      break;
    }
    case FieldDescriptor::CPPTYPE_ENUM: {
      const int value = repeated ? reflection.GetRepeatedEnumValue(message, &field, index)
                                 : reflection.GetEnumValue(message, &field);
      out.append(": ");
      if (const auto* named = field.enum_type()->FindValueByNumber(value)) {
        out.append(named->name());
      } else {
        AppendNumber(value, out);
      }
      break;
    }
    case FieldDescriptor::CPPTYPE_STRING: {
      const std::string& value =
          repeated ? reflection.GetRepeatedStringReference(message, &field, index, &scratch)
                   : reflection.GetStringReference(message, &field, &scratch);
      out.append(": ");
      AppendQuoted(value, field.type() == FieldDescriptor::TYPE_STRING, out);
      break;
    }
  }
  out.push_back(' ');
}

// The fields of a message type in field-number order, worked out once per type.
const std::vector<const FieldDescriptor*>& FieldsByNumber(
    const google::protobuf::Descriptor* type) {
  thread_local std::unordered_map<const google::protobuf::Descriptor*,
                                  std::vector<const FieldDescriptor*>>
      known;
  auto [entry, added] = known.try_emplace(type);
  if (added) {
    for (int i = 0; i < type->field_count(); ++i) entry->second.push_back(type->field(i));
    std::sort(entry->second.begin(), entry->second.end(),
              [](const auto* a, const auto* b) { return a->number() < b->number(); });
  }
  return entry->second;
}

// The fields that are set (as the library's field listing finds them), in field-number order;
// unknown fields are left out.
void AppendFields(const Message& message, std::string& out) {
  const Reflection& reflection = *message.GetReflection();
  for (const FieldDescriptor* field : FieldsByNumber(message.GetDescriptor())) {
    if (!field->is_repeated()) {
      if (reflection.HasField(message, field)) AppendField(message, reflection, *field, -1, out);
      continue;
    }
    const int count = reflection.FieldSize(message, field);
    for (int i = 0; i < count; ++i) AppendField(message, reflection, *field, i, out);
  }
}

}  // namespace

void AppendTextForm(const google::protobuf::Message* message, std::string& out) {
  if (message == nullptr) {
    out.append("<nil>");
    return;
  }
  const size_t start = out.size();
  AppendFields(*message, out);
  while (out.size() > start && out.back() == ' ') out.pop_back();
}

std::string TextForm(const google::protobuf::Message* message) {
  std::string out;
  AppendTextForm(message, out);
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
