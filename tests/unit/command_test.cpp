#include <gtest/gtest.h>

#include "manager/cmd/command.h"
#include "manager/cmd/output.h"

namespace redidore {
namespace {

// A small tree: root > group > leaf, the leaf with one flag of each kind.
class CommandTest : public testing::Test {
 protected:
  CommandTest() : root("REDIDORE", "root short", "root long") {
    auto group = std::make_unique<Command>("group", "group short", "group long");
    auto leafCmd = std::make_unique<Command>("leaf", "leaf short");
    leaf = leafCmd.get();
    leaf->TextFlag(&name, "name", "n", "a name").Required();
    leaf->TextFlag(&days, "days", "", "some days");
    leaf->Int32Flag(&kind, "kind", "k", "a kind");
    leaf->Uint64Flag(&page, "page", "", "a page").Required();
    leaf->Int64Flag(&offset, "offset", "", "an offset");
    leaf->run = [this]() -> MaybeError {
      ++runs;
      return {};
    };
    group->AddCommand(std::move(leafCmd));
    root.AddCommand(std::move(group));
    root.AddCommand(std::make_unique<Command>("other", "other short")).run = [] {
      return MaybeError{};
    };
  }

  // Runs the command line; returns the error text ("" on success) and keeps the output.
  std::string Exec(const std::vector<std::string>& args) {
    testing::internal::CaptureStdout();
    auto err = Execute(root, args);
    FlushOutput();
    out = testing::internal::GetCapturedStdout();
    return err ? err->message : "";
  }

  Command root;
  Command* leaf = nullptr;
  std::string name, days = "x";
  int32_t kind = 1;
  uint64_t page = 1;
  int64_t offset = 0;
  int runs = 0;
  std::string out;
};

TEST_F(CommandTest, FlagFormsFillTheRecord) {
  EXPECT_EQ(Exec({"group", "leaf", "-n", "a", "--page=7", "--kind", "-2", "--offset", "-9",
                  "--days", "", "extra", "words"}),
            "");
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(name, "a");
  EXPECT_EQ(page, 7u);
  EXPECT_EQ(kind, -2);
  EXPECT_EQ(offset, -9);
  EXPECT_EQ(days, "");  // an empty text counts as given
  EXPECT_EQ(Exec({"group", "leaf", "-n", "b", "--page", "2", "--", "--not-a-flag"}), "");
  EXPECT_EQ(runs, 2);
  // `-n=value` gives "value"; a word that is a flag's value is taken as it stands.
  EXPECT_EQ(Exec({"group", "leaf", "-n=c", "--page", "3", "--days", "-k=1"}), "");
  EXPECT_EQ(name, "c");
  EXPECT_EQ(days, "-k=1");
  EXPECT_EQ(Exec({"group", "leaf", "-n", "-k=2", "--page=4", "-k=3"}), "");
  EXPECT_EQ(name, "-k=2");
  EXPECT_EQ(kind, 3);
}

TEST_F(CommandTest, Errors) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"group", "leaf"}, R"(required flag(s) "name", "page" not set)"},
      {{"group", "leaf", "--page", "2"}, R"(required flag(s) "name" not set)"},
      {{"group", "leaf", "-n", "a", "--page", "-1"},
       R"(invalid argument "-1" for "--page" flag: negative values are not allowed)"},
      {{"group", "leaf", "-n", "a", "--page", "x1"},
       R"(invalid argument "x1" for "--page" flag: not a whole number)"},
      {{"group", "leaf", "-n", "a", "--page", "18446744073709551616"},
       R"(invalid argument "18446744073709551616" for "--page" flag: value out of range)"},
      {{"group", "leaf", "-n", "a", "--page", "1", "--kind", "2147483648"},
       R"(invalid argument "2147483648" for "-k, --kind" flag: value out of range)"},
      {{"group", "leaf", "-n", "a", "--pgae", "2"}, "unknown flag: --pgae"},
      {{"group", "leaf", "-n", "a", "--pgae=2"}, "unknown flag: --pgae"},
      {{"group", "leaf", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"group", "leaf", "--page"}, "flag needs an argument: --page"},
      {{"grop"}, "unknown command \"grop\" for \"REDIDORE\"\n\nDid you mean this?\n\tgroup\n"},
      {{"ot"}, "unknown command \"ot\" for \"REDIDORE\"\n\nDid you mean this?\n\tother\n"},
      {{"zzzzzz"}, "unknown command \"zzzzzz\" for \"REDIDORE\""},
      {{"zzzzzz", "group", "leaf"}, "unknown command \"zzzzzz\" for \"REDIDORE\""},
      {{"--bogus"}, "unknown flag: --bogus"},
      {{"group", "leaf", "--", "-n", "a", "--page", "1"},
       R"(required flag(s) "name", "page" not set)"},
      {{"--", "zzzzzz"}, "unknown command \"zzzzzz\" for \"REDIDORE\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(Exec(c.args), c.error);
  }
  EXPECT_EQ(runs, 0);
}

TEST_F(CommandTest, ValidatorRunsBeforeTheRequiredFlagCheck) {
  leaf->validate = [this]() -> MaybeError {
    if (name.size() < 2) return Fail("name too short");
    return {};
  };
  EXPECT_EQ(Exec({"group", "leaf"}), "name too short");
  EXPECT_EQ(Exec({"group", "leaf", "-n", "ab"}), R"(required flag(s) "page" not set)");
}

TEST_F(CommandTest, HelpGoesToStandardOutput) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"group"}, {"group", "nothing"}, {"group", "-h"}, {"help", "group"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    EXPECT_EQ(Exec(args), "");
    EXPECT_NE(out.find(args.empty() ? "root long" : "group long"), std::string::npos) << out;
  }
  EXPECT_EQ(Exec({"group", "leaf", "--help"}), "");
  EXPECT_EQ(out,
            "leaf short\n\n"
            "Usage:\n"
            "  REDIDORE group leaf [flags]\n\n"
            "Flags:\n"
            "      --days string   some days (default \"x\")\n"
            "  -h, --help          help for leaf\n"
            "  -k, --kind int32    a kind (default 1)\n"
            "  -n, --name string   a name\n"
            "      --offset int    an offset\n"
            "      --page uint     a page (default 1)\n");
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace redidore
