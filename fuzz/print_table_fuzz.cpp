// Rows of a manager's values printed through the table writer that every list command uses:
// whichever way the first row makes it go (keeping the text, or measuring and then writing the
// rows again), in whatever blocks it keeps, it prints exactly what the one-shot layout makes of
// the same text.
//
// The input is a list of lines. Each line's first byte says what the rest of it is: its low two
// bits a raw line (Write), a row of cells (Row), a row whose every cell ends in a tab
// (TabbedRow), or a row of a number and cells; its next three bits how many times it is written
// (1 to 128, so that a short input makes a table of several blocks). The cells are the pieces
// between tabs. An odd first byte of the input makes every cell a text made for the row.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz.h"
#include "manager/cmd/output.h"
#include "manager/cmd/table.h"

namespace {

using redidore::TableWriter;

struct Line {
  unsigned char kind;
  int times;
  std::vector<std::string> cells;
  bool lineBreak;
};

std::vector<Line> Lines(std::string_view input) {
  std::vector<Line> lines;
  while (!input.empty()) {
    const size_t end = input.find('\n');
    std::string_view text = input.substr(0, end);
    const bool lineBreak = end != std::string_view::npos;
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    if (text.empty()) continue;
    const auto op = static_cast<unsigned char>(text[0]);
    text.remove_prefix(1);
    Line line{static_cast<unsigned char>(op & 3), 1 << ((op >> 2) & 7), {}, lineBreak};
    for (;;) {
      const size_t tab = text.find('\t');
      line.cells.emplace_back(text.substr(0, tab));
      if (tab == std::string_view::npos) break;
      text.remove_prefix(tab + 1);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// Up to four cells as arguments of one call: `write(cell...)`; the pieces past the third go
// into the fourth whole, tabs and all, which lays out as the same line.
template <typename Cell, typename Write>
void WithCells(const std::vector<std::string>& cells, const Write& write) {
  const auto cell = [&](size_t i) { return Cell(cells[i]); };
  std::string rest;
  for (size_t i = 3; i < cells.size(); ++i) rest += (i > 3 ? "\t" : "") + cells[i];
  switch (cells.size()) {
    case 1: write(cell(0)); break;
    case 2: write(cell(0), cell(1)); break;
    case 3: write(cell(0), cell(1), cell(2)); break;
    default: write(cell(0), cell(1), cell(2), Cell(rest)); break;
  }
}

// Writes `lines` through `table`; with `text`, appends to it what the writer was given.
template <typename Cell>
void WriteLines(TableWriter& table, const std::vector<Line>& lines, std::string* text) {
  for (const Line& line : lines) {
    for (int n = 0; n < line.times; ++n) {
      std::string joined;
      for (size_t i = 0; i < line.cells.size(); ++i) joined += (i ? "\t" : "") + line.cells[i];
      switch (line.kind) {
        case 0: {
          const std::string raw = joined + (line.lineBreak ? "\n" : "");
          table.Write(raw);
          if (text) *text += raw;
          break;
        }
        case 1:
          WithCells<Cell>(line.cells, [&](auto&&... cells) {
            table.Row(std::forward<decltype(cells)>(cells)...);
          });
          if (text) *text += joined + "\n";
          break;
        case 2:
          WithCells<Cell>(line.cells, [&](auto&&... cells) {
            table.TabbedRow(std::forward<decltype(cells)>(cells)...);
          });
          if (text) *text += joined + "\t\n";
          break;
        default:
          WithCells<Cell>(line.cells, [&](auto&&... cells) {
            table.Row(n, std::forward<decltype(cells)>(cells)...);
          });
          if (text) *text += std::to_string(n) + "\t" + joined + "\n";
          break;
      }
    }
  }
}

// What PrintTable printed: standard output goes to a memory stream for the call.
template <typename Rows>
std::string Printed(const Rows& rows) {
  char* bytes = nullptr;
  size_t size = 0;
  FILE* const saved = stdout;
  stdout = open_memstream(&bytes, &size);
  FUZZ_CHECK(stdout != nullptr);
  redidore::PrintTable(rows);
  redidore::FlushOutput();
  std::fclose(stdout);
  stdout = saved;
  std::string printed(bytes, size);
  std::free(bytes);
  return printed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool made = (data[0] & 1) != 0;
  const std::vector<Line> lines = Lines(input.substr(1));
  std::string text;
  int calls = 0;
  const std::string printed = Printed([&](TableWriter& table) {
    // The text is noted on the first call only; a measured table is written by a second one.
    std::string* noted = calls++ == 0 ? &text : nullptr;
    if (made) {
      WriteLines<std::string>(table, lines, noted);
    } else {
      WriteLines<std::string_view>(table, lines, noted);
    }
  });
  FUZZ_CHECK(printed == redidore::FormatTable(text));
  // Cells made for the row, or no row at all, keep the text; texts the caller keeps are measured,
  // then written again.
  bool rows = false;
  for (const Line& line : lines) rows = rows || line.kind != 0;
  FUZZ_CHECK(calls == (made || !rows ? 1 : 2));
  return 0;
}
