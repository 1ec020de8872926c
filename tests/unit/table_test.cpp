#include <gtest/gtest.h>
#include <pthread.h>

#include "manager/cmd/output.h"
#include "manager/cmd/text_form.h"
#include "proto/manager/message.pb.h"

namespace redidore {
namespace {

TEST(FormatTable, AlignsColumnsToWidestCellPlusTwo) {
  const std::string table = FormatTable(
      "USERNAME\tSTATUS\tTYPE\tDEVICES\n"
      "--------\t------\t----\t-------\n"
      "root\tactive\t0\t1\n");
  EXPECT_EQ(table,
            "USERNAME  STATUS  TYPE  DEVICES\n"
            "--------  ------  ----  -------\n"
            "root      active  0     1\n");
}

using namespace std::string_literals;

TEST(TableWriter, RowsFromTypedCells) {
  manager::Common::User::Token token;
  token.set_access_token("a\tb");
  TableWriter table;
  table.Write("NAME\tN\tON\tMSG\n");
  table.Row(std::string("bob\0x", 5), uint64_t{18446744073709551615u}, true, TextForm(&token));
  table.TabbedRow("x", int32_t{-7}, false, TextForm<manager::Common::User::Token>(nullptr));
  testing::internal::CaptureStdout();
  table.Flush();
  FlushOutput();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "NAME   N                     ON     MSG\n"
            "bob\0x  18446744073709551615  true   access_token: \"a\\tb\"\n"
            "x      -7                    false  <nil>  \n"s);
}

TEST(FormatTable, LayoutCases) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  const Case cases[] = {
      {"widths count code points, not bytes", "ÅÄÖ\tx\nab\ty\n", "ÅÄÖ  x\nab   y\n"},
      {"a tab inside a value starts a new column", "a\tb\tc\nlong\tv\n", "a     b  c\nlong  v\n"},
      {"a line without tabs ends the block", "a\tb\nplain line\nlonger\tc\n",
       "a  b\nplain line\nlonger  c\n"},
      {"fewer cells end the blocks of higher columns", "a\tbb\tc\nx\ty\nz\tw\tlonger\tq\n",
       "a  bb  c\nx  y\nz  w  longer  q\n"},
      {"empty cells are kept", "\tb\n\t\n", "  b\n  \n"},
      {"trailing text is never padded", "a\tb\nccc\t\n", "a    b\nccc  \n"},
      {"text without a final line break", "a\tb\ncc\td", "a   b\ncc  d"},
      {"empty input", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatTable(c.in), c.out);
  }
}

TEST(TableWriter, PrintsNothingBeforeFlush) {
  testing::internal::CaptureStdout();
  TableWriter writer;
  writer.Write("a\tb\n");
  writer.Write("ccc\td\n");
  FlushOutput();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  writer.Flush();
  FlushOutput();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "a    b\nccc  d\n");
}

// A large table goes out in pieces; the widest cell comes last, so every piece depends on it.
TEST(TableWriter, PrintsALargeTableAsFormatTableLaysItOut) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "user" + std::to_string(i) + "\tactive\t" + "1\n";
  text += "a-much-longer-name-than-the-others\tlocked\t0\n";
  TableWriter writer;
  writer.Write(text);
  testing::internal::CaptureStdout();
  writer.Flush();
  FlushOutput();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_GT(printed.size(), 150000u);
  EXPECT_EQ(printed, FormatTable(text));
}

// A line of any shape lays out in a stack of fixed size: here a thread with 64 KiB of stack
// formats lines of 200,000 cells.
TEST(FormatTable, HugeLinesNeedNoDeepStack) {
  struct Job {
    std::string in, out;
  };
  Job job;
  job.in = "a\tb\n" + std::string(200000, '\t') + "x\n" + std::string(200000, '\t') + "\n";
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                  auto* job = static_cast<Job*>(arg);
                  job->out = FormatTable(job->in);
                  return nullptr;
                },
                &job),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  // Both long lines share their 200,000 columns, 2 wide; the first is 3 wide for "a".
  std::string lines = "   ";
  for (int i = 1; i < 200000; ++i) lines += "  ";
  EXPECT_EQ(job.out, "a  b\n" + lines + "x\n" + lines + "\n");
}

// Writes, row by row, a table of several hundred kilobytes, which a kept table holds in several
// pieces: column blocks that run across them, a line written in two parts and a last line
// without its line break. `text` gets the same text as one string.
void WriteGroups(TableWriter& writer, std::string& text) {
  const auto write = [&](std::string_view part) {
    text.append(part);
    writer.Write(part);
  };
  write("NAME\tID\tNETWORKS\n");
  for (int i = 0; i < 30000; ++i) {
    const std::string name = "group-" + std::to_string(i) + (i == 29000 ? "-Grüße-longest" : "");
    std::string networks;
    for (int n = 0; n < i % 3; ++n) networks += "lan-" + std::to_string(n) + "\t";
    text += name + "\t" + std::to_string(i) + "\t" + networks + "\n";
    writer.Row(name, i, networks);
    if (i % 9999 == 0) {
      write("split-");
      write("line\t\t\n");
    }
  }
  write("last\tline");
}

TEST(TableWriter, PrintsATableWrittenRowByRowAsFormatTableLaysItOut) {
  std::string text;
  TableWriter writer;
  WriteGroups(writer, text);
  testing::internal::CaptureStdout();
  writer.Flush();
  FlushOutput();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_GT(printed.size(), 3 * 256 * 1024u);
  EXPECT_EQ(printed, FormatTable(text));
}

TEST(PrintTable, MakesTheRowsTwiceAndPrintsWhatFormatTableLaysOut) {
  std::string text;
  int passes = 0;
  testing::internal::CaptureStdout();
  PrintTable([&](TableWriter& writer) {
    ++passes;
    text.clear();
    WriteGroups(writer, text);
  });
  FlushOutput();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(passes, 2);
  EXPECT_GT(printed.size(), 3 * 256 * 1024u);
  EXPECT_EQ(printed, FormatTable(text));
}

}  // namespace
}  // namespace redidore
