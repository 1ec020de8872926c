#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace google::protobuf {
class Message;
}

namespace redidore {

// All normal output, prompts included, goes to standard output through these.
void Print(std::string_view text);
void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Sprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void FlushOutput();

// Lays out tab-separated cells in aligned columns. Each column block (a run of consecutive lines
// that all have a tab-terminated cell at that position) is as wide as its widest cell plus 2
// spaces; widths count code points; the text after a line's last tab is written unpadded.
std::string FormatTable(std::string_view text);

// Collects a table and prints it in one piece on Flush.
class TableWriter {
 public:
  void Write(std::string_view text) { buffer_.append(text); }
  void Flush();

 private:
  std::string buffer_;
};

// The number of pages of `pageSize` entries that `total` entries fill, rounded up in unsigned
// 64-bit arithmetic; 0 when the page size is 0.
uint64_t PageCount(uint64_t total, uint64_t pageSize);
// The line that ends a list: "\nPage <page> of <pages> (Page Size: <pageSize>)\n".
void PrintPageLine(uint64_t page, uint64_t pages, uint64_t pageSize);

// The one-line text form of a message: its non-default fields in field-number order; "<nil>" for
// an absent message.
std::string TextForm(const google::protobuf::Message* message);

// Items separated by single blanks inside square brackets.
std::string ListForm(const std::vector<std::string>& items);

}  // namespace redidore
