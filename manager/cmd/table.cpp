#include "manager/cmd/table.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "manager/cmd/output.h"

namespace redidore {

// The layout FormatTable describes, worked out line by line: every line is measured once, in
// order, then written once, in the same order.
//
// The column blocks open at a line are those of its tab-terminated cells: a line with n cells
// continues (or starts) the blocks of positions 0 to n-1 and ends any block at position n or
// above. Measuring numbers the blocks in the order they start and finds each one's width; writing
// meets them again in the same order, measuring each cell again instead of keeping the widths of
// all cells. Both sweeps are flat, whatever the shape of a line.
class TableLayout {
 public:
  void Measure(std::string_view line) {
    if constexpr (kChecked) Seen(measured_, line);
    size_t column = 0;
    for (size_t tab; (tab = line.find('\t')) != std::string_view::npos; ++column) {
      if (column >= open_) {
        if (blockAt_.size() <= column) blockAt_.resize(column + 1);
        blockAt_[column] = widths_.size();
        widths_.push_back(0);
      }
      size_t& width = widths_[blockAt_[column]];
      width = std::max(width, PrintedWidth(line.substr(0, tab)) + kPadding);
      line.remove_prefix(tab + 1);
    }
    open_ = column;
  }

  void StartWriting() {
    open_ = 0;
    next_ = 0;
  }

  // Appends the line laid out, and its line break when it has one.
  void Write(std::string_view line, bool lineBreak, std::string& out) {
    if constexpr (kChecked) Seen(written_, line);
    size_t column = 0;
    for (size_t tab; (tab = line.find('\t')) != std::string_view::npos; ++column) {
      if constexpr (kChecked) {
        if (column >= open_) {
          Expect(column < blockAt_.size() && next_ < widths_.size(), "a column it did not measure");
        }
      }
      if (column >= open_) blockAt_[column] = next_++;
      const std::string_view cell = line.substr(0, tab);
      if constexpr (kChecked) {
        Expect(PrintedWidth(cell) + kPadding <= widths_[blockAt_[column]],
               "a cell wider than its column");
      }
      out.append(cell);
      out.append(widths_[blockAt_[column]] - PrintedWidth(cell), ' ');
      line.remove_prefix(tab + 1);
    }
    open_ = column;
    out.append(line);
    if (lineBreak) out.push_back('\n');
  }

  // Once the last line is written: the writing pass saw the lines the measuring pass saw.
  void Finish() const {
    if constexpr (!kChecked) return;
    Expect(written_.lines == measured_.lines && written_.hash == measured_.hash,
           "other lines than it measured");
  }

 private:
  static constexpr size_t kPadding = 2;

  // A table's lines must be the same in both passes: `rows` is called once for each. Test and
  // sanitizer builds check it, by the number and a hash of the lines each pass saw, and stop at
  // once where a line would be laid out by widths that were measured for other lines; the
  // release client trusts it.
#ifdef REDIDORE_TABLE_CHECKS
  static constexpr bool kChecked = true;
#else
  static constexpr bool kChecked = false;
#endif
  struct Lines {
    size_t lines = 0;
    uint64_t hash = 0xcbf29ce484222325;  // FNV-1a
  };
  static void Seen(Lines& seen, std::string_view line) {
    ++seen.lines;
    for (unsigned char c : line) seen.hash = (seen.hash ^ c) * 0x100000001b3;
    seen.hash = (seen.hash ^ '\n') * 0x100000001b3;
  }
  static void Expect(bool held, const char* what) {
    if (held) return;
    std::fprintf(stderr, "table writer: the writing pass saw %s\n", what);
    std::abort();
  }
  Lines measured_, written_;

  size_t open_ = 0;              // blocks open after the previous line, at positions 0 to open_-1
  size_t next_ = 0;              // while writing: the number of the next block to start
  std::vector<size_t> widths_;   // per column block, in the order they start: its width
  std::vector<size_t> blockAt_;  // per position: the block open there at the current line
};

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

// Lays out the lines of `pieces` into `out`; `printing` prints them a chunk at a time instead.
void LayOut(const std::vector<std::string_view>& pieces, std::string& out, bool printing) {
  TableLayout layout;
  ForEachLine(pieces, [&](std::string_view line, bool) { layout.Measure(line); });
  layout.StartWriting();
  ForEachLine(pieces, [&](std::string_view line, bool lineBreak) {
    layout.Write(line, lineBreak, out);
    if (printing) PrintChunk(out);
  });
  layout.Finish();
  if (printing) Print(out);
}

}  // namespace

std::string FormatTable(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  LayOut({text}, out, false);
  return out;
}

// A table that is measured takes in the lines kept before its first row now.
void TableWriter::Choose(bool keep) {
  if (keep) {
    pass_ = Pass::kKeep;
    return;
  }
  pass_ = Pass::kMeasure;
  ForEachLine(std::vector<std::string_view>(blocks_.begin(), blocks_.end()),
              [&](std::string_view line, bool) { layout_->Measure(line); });
  blocks_.clear();
  Take(false);
}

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
  TableWriter first(TableWriter::Pass::kFirstRow, &layout);
  rows(first);
  if (first.pass_ != TableWriter::Pass::kMeasure) {  // kept, or no row at all
    first.Flush();
    return;
  }
  first.Take(true);
  layout.StartWriting();
  TableWriter write(TableWriter::Pass::kWrite, &layout);
  rows(write);
  write.Take(true);
  layout.Finish();
  Print(write.out_);
}

}  // namespace redidore
