#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "manager/cmd/output.h"
#include "manager/cmd/table.h"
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

// Prints the table `rows` writes; `passes` counts the calls of `rows`.
std::string Printed(const std::function<void(TableWriter&)>& rows, int& passes) {
  passes = 0;
  testing::internal::CaptureStdout();
  PrintTable([&](TableWriter& writer) {
    ++passes;
    rows(writer);
  });
  FlushOutput();
  return testing::internal::GetCapturedStdout();
}

TEST(PrintTable, RowsFromTypedCells) {
  manager::Common::User::Token token;
  token.set_access_token("a\tb");
  const std::vector<std::string> list = {"p", "q r"};
  const std::string held = "z";
  int passes;
  const std::string printed = Printed(
      [&](TableWriter& table) {
        table.Write("NAME\tN\tON\tMSG\n");
        table.Row(std::string("bob\0x", 5), uint64_t{18446744073709551615u}, true,
                  TextForm(&token));
        table.TabbedRow("x", int32_t{-7}, false, TextForm<manager::Common::User::Token>(nullptr));
        table.Row(list, std::vector<std::string>{}, "", held);
      },
      passes);
  EXPECT_EQ(printed,
            "NAME     N                     ON     MSG\n"
            "bob\0x    18446744073709551615  true   access_token: \"a\\tb\"\n"
            "x        -7                    false  <nil>  \n"
            "[p q r]  []                           z\n"s);
  EXPECT_EQ(passes, 1);  // made cells in the first row: the text is kept
}

// The first row decides: a cell made for the row (a std::string by value) keeps the text and
// makes the rows once; texts held elsewhere, numbers, booleans and lists make them twice.
TEST(PrintTable, TheFirstRowChoosesBetweenKeepingAndMakingTheRowsTwice) {
  const std::string name = "bob";
  const std::vector<std::string> list = {"a"};
  struct Case {
    const char* name;
    std::function<void(TableWriter&)> row;
    int passes;
  };
  const Case cases[] = {
      {"held text", [&](TableWriter& t) { t.Row(name, 1); }, 2},
      {"literal, number, boolean, list", [&](TableWriter& t) { t.Row("x", -1, true, list); }, 2},
      {"view", [&](TableWriter& t) { t.Row(std::string_view(name)); }, 2},
      {"made text", [&](TableWriter& t) { t.Row(1, name + "!"); }, 1},
      {"made text in a tabbed row", [&](TableWriter& t) { t.TabbedRow(std::string("m")); }, 1},
      {"no row at all", [&](TableWriter& t) { t.Write("a\tb\n"); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int passes;
    Printed(
        [&](TableWriter& table) {
          table.Write("H\tI\n");
          c.row(table);
          table.Row(std::string("later"), 2);  // only the first row decides
        },
        passes);
    EXPECT_EQ(passes, c.passes);
  }
}

// A table measured in one pass and written in another must be made of the same lines both
// times; the checked table writer (test and sanitizer builds) stops the program where they differ,
// before a line is laid out by widths measured for other lines.
TEST(PrintTableDeathTest, StopsWhenTheWritingPassSeesOtherLines) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<void(TableWriter&, bool writing)> rows;
    const char* seen;
  };
  const Case cases[] = {
      {"a row fewer",
       [](TableWriter& t, bool writing) {
         t.Row("a", "b");
         if (!writing) t.Row("c", "d");
       },
       "other lines than it measured"},
      {"a row more",
       [](TableWriter& t, bool writing) {
         t.Row("a", "b");
         if (writing) t.Row("c", "d");
       },
       "other lines than it measured"},
      {"as many rows, another text",
       [](TableWriter& t, bool writing) { t.Row(writing ? "ba" : "ab", "c"); },
       "other lines than it measured"},
      {"a wider cell", [](TableWriter& t, bool writing) { t.Row(writing ? "abcdef" : "a", "b"); },
       "a cell wider than its column"},
      {"more columns",
       [](TableWriter& t, bool writing) {
         if (writing) {
           t.Row("a", "b", "c");
         } else {
           t.Row("a");
         }
       },
       "a column it did not measure"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto table = [&] {
      bool writing = false;
      PrintTable([&](TableWriter& t) {
        c.rows(t, writing);
        writing = true;
      });
    };
    EXPECT_DEATH(table(), std::string("table writer: the writing pass saw ") + c.seen);
  }
  // The same lines in both passes pass.
  int passes;
  EXPECT_EQ(Printed([](TableWriter& t) { t.Row("a", "b"); }, passes), "a  b\n");
  EXPECT_EQ(passes, 2);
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

// A large table goes out in pieces; the widest cell comes last, so every piece depends on it.
TEST(PrintTable, PrintsALargeTableAsFormatTableLaysItOut) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "user" + std::to_string(i) + "\tactive\t" + "1\n";
  text += "a-much-longer-name-than-the-others\tlocked\t0\n";
  int passes;
  const std::string printed = Printed([&](TableWriter& writer) { writer.Write(text); }, passes);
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
// without its line break. `text` gets the same text as one string. With `made`, the name cells are
// texts made for the row, which keeps the table's text.
void WriteGroups(TableWriter& writer, std::string& text, bool made) {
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
    if (made) {
      writer.Row(std::string(name), i, networks);
    } else {
      writer.Row(name, i, networks);
    }
    if (i % 9999 == 0) {
      write("split-");
      write("line\t\t\n");
    }
  }
  write("last\tline");
}

// Kept or made twice, a table written row by row prints as FormatTable lays out its text.
TEST(PrintTable, PrintsATableWrittenRowByRowAsFormatTableLaysItOut) {
  for (const bool made : {true, false}) {
    SCOPED_TRACE(made ? "kept" : "made twice");
    std::string text;
    int passes;
    const std::string printed = Printed(
        [&](TableWriter& writer) {
          text.clear();
          WriteGroups(writer, text, made);
        },
        passes);
    EXPECT_EQ(passes, made ? 1 : 2);
    EXPECT_GT(printed.size(), 3 * 256 * 1024u);
    EXPECT_EQ(printed, FormatTable(text));
  }
}

}  // namespace
}  // namespace redidore
