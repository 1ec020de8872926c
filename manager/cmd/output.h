#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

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

// The layout FormatTable describes, worked out line by line: every line is measured once, in
// order, then written once, in the same order.
class TableLayout {
 public:
  void Measure(std::string_view line);
  void StartWriting();
  // Appends the line laid out, and its line break when it has one.
  void Write(std::string_view line, bool lineBreak, std::string& out);

 private:
  static constexpr size_t kPadding = 2;
  size_t open_ = 0;              // blocks open after the previous line, at positions 0 to open_-1
  size_t next_ = 0;              // while writing: the number of the next block to start
  std::vector<size_t> widths_;   // per column block, in the order they start: its width
  std::vector<size_t> blockAt_;  // per position: the block open there at the current line
};

class TableWriter;
// Prints the table that `rows` makes, without keeping its text: `rows` is called twice, once to
// measure the cells and once to write them, and must make the same lines both times. For rows
// that are cheap to make again; TableWriter keeps the text instead.
void PrintTable(const std::function<void(TableWriter&)>& rows);

// Collects a table and prints it on Flush (or, inside PrintTable, measures or writes it as it
// comes).
class TableWriter {
 public:
  TableWriter() = default;
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  // Raw lines, such as a header and its rule: "NAME\tID\n----\t--\n".
  void Write(std::string_view text) {
    buffer_.append(text);
    LineDone();
  }
  // One line of cells separated by tabs; the last cell is the line's trailing text. A cell is a
  // text, a whole number or a boolean.
  template <typename... Cells>
  void Row(const Cells&... cells) {
    size_t i = 0;
    ((Append(cells), End(++i < sizeof...(cells) ? '\t' : '\n')), ...);
  }
  // One line whose every cell, the last included, ends in a tab.
  template <typename... Cells>
  void TabbedRow(const Cells&... cells) {
    ((Append(cells), End('\t')), ...);
    End('\n');
  }
  void Flush();

 private:
  friend void PrintTable(const std::function<void(TableWriter&)>& rows);
  enum class Pass { kKeep, kMeasure, kWrite };
  TableWriter(Pass pass, TableLayout* layout);

  // The text is kept in blocks of about kBlock bytes that each end with a whole line, so that a
  // large table is never copied to grow.
  static constexpr size_t kBlock = 64 * 1024;
  void LineDone() {
    if (pass_ != Pass::kKeep) {
      Take(false);
    } else if (buffer_.size() >= kBlock) {
      Seal();
    }
  }
  void Seal();
  void Take(bool last);
  void Line(std::string_view line, bool lineBreak);

  // A row's cells are appended out of line: rows are the hot path of a large list.
  void Append(std::string_view text);
  void Append(const char* text) { Append(std::string_view(text)); }
  void Append(const std::string& text) { Append(std::string_view(text)); }
  void Append(bool value) { Append(std::string_view(value ? "true" : "false")); }
  // Any other pointer is refused rather than shown as a boolean.
  template <typename T>
  void Append(const T* pointer) = delete;
  template <std::integral T>
  requires(!std::same_as<T, bool>) void Append(T value) {
    char digits[24];
    Append(std::string_view(digits, std::to_chars(digits, digits + sizeof digits, value).ptr));
  }
  // Ends a cell with a tab, or the line with a line break.
  void End(char separator);

  Pass pass_ = Pass::kKeep;
  TableLayout* layout_ = nullptr;
  std::vector<std::string> blocks_;  // kept: full blocks, in order
  std::string buffer_;               // the block being filled, or the line being made
  std::string out_;                  // written lines not yet printed
};

// Items separated by single blanks inside square brackets.
std::string ListForm(const std::vector<std::string>& items);
}  // namespace redidore
