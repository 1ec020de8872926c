#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace google::protobuf {
class Message;
}

namespace redidore {

// Called first by main: makes sure descriptors 0 to 2 are open (using a closed one still fails)
// and notes which of standard output and standard error are terminals. On a terminal, control
// characters and stray bytes are written in a visible escaped form; to a pipe or a file every
// byte goes out unchanged.
void InitOutput();

// All normal output, prompts included, goes to standard output through these. Output that
// cannot be written is noted; the process then ends with "write /dev/stdout: <reason>" and
// status 1 instead of succeeding (see Exit).
void Print(std::string_view text);
void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Sprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void FlushOutput();

// Ends the process: flushes standard output, then exits with `status` without tearing anything
// down (the exit closes the connection). A success whose output could not be written becomes a
// failure with one dated line naming the write error.
[[noreturn]] void Exit(int status);
// Ends the process as a failure: standard output flushed, then one line on standard error (local
// date and time as YYYY/MM/DD HH:MM:SS, a space, `text`) and exit status 1.
[[noreturn]] void Fatal(std::string_view text);

// Lays out tab-separated cells in aligned columns. Each column block (a run of consecutive lines
// that all have a tab-terminated cell at that position) is as wide as its widest cell plus 2
// spaces; widths count code points; the text after a line's last tab is written unpadded.
std::string FormatTable(std::string_view text);

// The one-line text form of a message: its non-default fields in field-number order; "<nil>" for
// an absent message.
std::string TextForm(const google::protobuf::Message* message);
// Appends the one-line text form of `message` to `out`.
void AppendTextForm(const google::protobuf::Message* message, std::string& out);

// Collects a table and prints it in one piece on Flush.
class TableWriter {
 public:
  // Raw lines, such as a header and its rule: "NAME\tID\n----\t--\n".
  void Write(std::string_view text) {
    buffer_.append(text);
    LineDone();
  }
  // One line of cells separated by tabs; the last cell is the line's trailing text. A cell is a
  // text, a whole number, a boolean, or a message (one-line text form; "<nil>" when absent).
  template <typename... Cells>
  void Row(const Cells&... cells) {
    size_t i = 0;
    ((Append(cells), buffer_.push_back(++i < sizeof...(cells) ? '\t' : '\n')), ...);
    LineDone();
  }
  // One line whose every cell, the last included, ends in a tab.
  template <typename... Cells>
  void TabbedRow(const Cells&... cells) {
    ((Append(cells), buffer_.push_back('\t')), ...);
    buffer_.push_back('\n');
    LineDone();
  }
  void Flush();

 private:
  // The text is kept in blocks of about kBlock bytes that each end with a whole line, so that a
  // large table is never copied to grow.
  static constexpr size_t kBlock = 64 * 1024;
  void LineDone() {
    if (buffer_.size() >= kBlock) Seal();
  }
  void Seal();

  void Append(std::string_view text) { buffer_.append(text); }
  void Append(const char* text) { buffer_.append(text); }
  void Append(const std::string& text) { buffer_.append(text); }
  void Append(bool value) { buffer_.append(value ? "true" : "false"); }
  template <std::integral T>
  requires(!std::same_as<T, bool>) void Append(T value) {
    char digits[24];
    buffer_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  }
  void Append(const google::protobuf::Message* message) { AppendTextForm(message, buffer_); }
  void Append(const google::protobuf::Message& message) { AppendTextForm(&message, buffer_); }

  std::vector<std::string> blocks_;  // full blocks, in order
  std::string buffer_;               // the block being filled
};

// Items separated by single blanks inside square brackets.
std::string ListForm(const std::vector<std::string>& items);
// The list form of messages (a repeated message field), each in its one-line text form.
template <typename Messages>
std::string MessageListForm(const Messages& messages) {
  std::string out = "[";
  bool first = true;
  for (const auto& message : messages) {
    if (!first) out.push_back(' ');
    first = false;
    AppendTextForm(&message, out);
  }
  out.push_back(']');
  return out;
}

}  // namespace redidore
