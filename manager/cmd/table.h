#pragma once

#include <charconv>
#include <concepts>
#include <functional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "utils/strings.h"

namespace redidore {

// Lays out tab-separated cells in aligned columns. Each column block (a run of consecutive lines
// that all have a tab-terminated cell at that position) is as wide as its widest cell plus 2
// spaces; widths count the code points printed (on a terminal, those of a cell's escaped form,
// see PrintedWidth); the text after a line's last tab is written unpadded.
std::string FormatTable(std::string_view text);

class TableLayout;
class TableWriter;

// Prints the table that `rows` writes, laid out as FormatTable lays it out. The first row's cells
// choose how, trading the cost of making a row again against the memory of keeping its text:
// when one of them is a text made for the row (a std::string passed by value, such as a text
// form), `rows` is called once and the table's text kept until it is laid out; otherwise (texts
// the caller keeps, views, numbers, booleans, lists of texts) `rows` is called twice, once to
// measure the cells and once to write them, and the text is never kept. A table without rows is
// kept. Either way `rows` must write the same lines each time it is called.
void PrintTable(const std::function<void(TableWriter&)>& rows);

// What PrintTable hands to `rows`: a header written raw, then rows of cells.
class TableWriter {
 public:
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  // Raw lines, such as a header and its rule: "NAME\tID\n----\t--\n".
  void Write(std::string_view text) {
    buffer_.append(text);
    LineDone();
  }
  // One line of cells separated by tabs; the last cell is the line's trailing text. A cell is a
  // text, a whole number, a boolean or a list of texts (written in its list form, see ListForm).
  template <typename... Cells>
  void Row(Cells&&... cells) {
    if (pass_ == Pass::kFirstRow) Choose(kMadeForTheRow<Cells...>);
    size_t i = 0;
    ((Append(cells), End(++i < sizeof...(cells) ? '\t' : '\n')), ...);
  }
  // One line whose every cell, the last included, ends in a tab.
  template <typename... Cells>
  void TabbedRow(Cells&&... cells) {
    if (pass_ == Pass::kFirstRow) Choose(kMadeForTheRow<Cells...>);
    ((Append(cells), End('\t')), ...);
    End('\n');
  }

 private:
  friend void PrintTable(const std::function<void(TableWriter&)>& rows);
  // kFirstRow keeps what comes before the first row, which chooses between kKeep and kMeasure;
  // kWrite is the second call of a table that was measured.
  enum class Pass { kFirstRow, kKeep, kMeasure, kWrite };
  TableWriter(Pass pass, TableLayout* layout) : pass_(pass), layout_(layout) {}

  // Whether a cell is a text made for the row: a std::string passed by value.
  template <typename... Cells>
  static constexpr bool kMadeForTheRow = (std::same_as<std::remove_cv_t<Cells>, std::string> ||
                                          ...);
  void Choose(bool keep);

  // The text is kept in blocks of about kBlock bytes that each end with a whole line, so that a
  // large table is never copied to grow.
  static constexpr size_t kBlock = 64 * 1024;
  void LineDone() {
    if (pass_ == Pass::kMeasure || pass_ == Pass::kWrite) {
      Take(false);
    } else if (buffer_.size() >= kBlock) {
      Seal();
    }
  }
  void Seal();
  // Measures or writes the whole lines collected so far; with `last`, the open line too.
  void Take(bool last);
  void Line(std::string_view line, bool lineBreak);
  // Prints the kept text, laid out.
  void Flush();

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
  template <std::ranges::input_range Items>
  requires std::convertible_to<std::ranges::range_reference_t<const Items&>, std::string_view>
  void Append(const Items& items) { AppendListForm(items, buffer_); }
  // Ends a cell with a tab, or the line with a line break.
  void End(char separator);

  Pass pass_;
  TableLayout* layout_;
  std::vector<std::string> blocks_;  // kept: full blocks, in order
  std::string buffer_;               // the block being filled, or the line being made
  std::string out_;                  // written lines not yet printed
};

}  // namespace redidore
