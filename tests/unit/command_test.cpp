/*
 * Drives the command-line parser through a small command tree, checking how flags are read, which
 * error wins, when validators run and what help prints. The fixture binds the flags to its own
 * members, and Exec runs one command line against the tree, returning the error text and leaving
 * the captured output in out. Tests then look at the members, at out and at runs, which counts how
 * often the leaf's action was reached. The tree is shared by all Exec calls within a test, so
 * values stay unless a test resets them.
 */
#include <gtest/gtest.h>

#include "manager/cmd/command.h"
#include "manager/cmd/output.h"

namespace redidore {
namespace {

// A small tree: root > group > leaf, the leaf with one flag of each type; root > modify, whose
// -o belongs to it alone; root > other.
class CommandTest : public testing::Test {
 protected:
  CommandTest() : root("REDIDORE", "root short", "root long") {
    auto group = std::make_unique<Command>("group", "group short", "group long");
    auto leafCmd = std::make_unique<Command>("leaf", "leaf short");
    // Taken before ownership moves into the tree. Moving the unique_ptr leaves the command itself
    // where it is, so the pointer stays good as long as root lives.
    leaf = leafCmd.get();
    // The members already hold their initial values when this body runs; those are the defaults
    // the help text shows, such as "x" for days.
    leaf->AddFlag(&name, "name", "n", "a name").Required();
    leaf->AddFlag(&days, "days", "", "some days");
    leaf->AddFlag(&kind, "kind", "k", "a kind");
    leaf->AddFlag(&page, "page", "", "a page").Required();
    leaf->AddFlag(&offset, "offset", "", "an offset");
    leaf->run = [this]() -> MaybeError {
      ++runs;
      return {};
    };
    group->AddCommand(std::move(leafCmd));
    root.AddCommand(std::move(group));
    auto mod = std::make_unique<Command>("modify", "mod short");
    mod->AddFlag(&old, "old", "o", "an old value");
    mod->run = [] { return MaybeError{}; };
    root.AddCommand(std::move(mod));
    root.AddCommand(std::make_unique<Command>("other", "other short")).run = [] {
      return MaybeError{};
    };
    AddHelpCommand(root);
  }

  // Runs the command line; returns the error text ("" on success) and keeps the output.
  std::string Exec(const std::vector<std::string>& args) {
    testing::internal::CaptureStdout();
    auto err = Execute(root, args);
    // Must come before the capture is read, or buffered output would be missing from out.
    FlushOutput();
    out = testing::internal::GetCapturedStdout();
    return err ? err->message : "";
  }

  Command root;
  Command* leaf = nullptr;
  std::string name, days = "x", old;
  int32_t kind = 1;
  uint64_t page = 1;
  int64_t offset = 0;
  int runs = 0;
  std::string out;
};

// Every way of writing a flag, on `group leaf`. Each case starts from the defaults.
TEST_F(CommandTest, FlagForms) {
  struct Case {
    std::vector<std::string> args;
    std::string name;
    uint64_t page;
    // The rows give name and page each time because both are required; the fields from here on may
    // be left out and then expect the default.
    std::string days = "x";
    int32_t kind = 1;
    std::vector<std::string> leftovers = {};
  };
  // A flag that needs a value takes the next word whatever it looks like: "-n" "-k=2" sets name to
  // "-k=2", and "--days" "--" uses up the dashes as a value. Where "--" stands free, it ends the
  // flags and the rest becomes leftovers. A lone "-" is an ordinary word. After a shorthand the
  // value may follow directly or after "=", which is not part of it.
  const Case cases[] = {
      {{"-n", "a", "--page", "2"}, "a", 2},
      {{"--name=a", "--page=2"}, "a", 2},
      {{"--name=", "--page", "2"}, "", 2},  // an empty value, given; the next word is a flag
      {{"--name", "", "--page", "2"}, "", 2},
      {{"-na", "--page", "2"}, "a", 2},
      {{"-n=a", "--page", "2"}, "a", 2},
      {{"-n=", "--page", "2"}, "", 2},
      {{"-n", "-k=2", "--page", "2"}, "-k=2", 2},  // a value may start with a dash
      {{"--name", "--page", "--page", "2"}, "--page", 2},
      {{"-n", "a", "--page", "2", "--kind", "-3"}, "a", 2, "x", -3},
      {{"-n", "a", "--page", "2", "-k7"}, "a", 2, "x", 7},
      {{"-n", "a", "-n", "b", "--page", "2", "--page", "3"}, "b", 3},  // the last one counts
      {{"-n", "a", "--page", "2", "--days", "--"}, "a", 2, "--"},
      {{"-n", "a", "--page", "2", "--", "-k", "9", "word"}, "a", 2, "x", 1, {"-k", "9", "word"}},
      {{"-n", "a", "--page", "2", "-", "word"}, "a", 2, "x", 1, {"-", "word"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // name starts as "default", not "", so an empty value that was given can be told from a flag
    // that was not applied.
    name = "default", page = 1, days = "x", kind = 1;
    std::vector<std::string> args = {"group", "leaf"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Exec(args), "");
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(page, c.page);
    EXPECT_EQ(days, c.days);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(leaf->args(), c.leftovers);
  }
  // Each row must have reached the leaf's action exactly once.
  EXPECT_EQ(runs, static_cast<int>(std::size(cases)));
}

TEST_F(CommandTest, FlagsMayStandBeforeTheCommandWord) {
  // The parser has to know that --page takes a value before it has seen "leaf"; otherwise "4"
  // would be looked up as a command below group.
  EXPECT_EQ(Exec({"group", "--page", "4", "leaf", "-n", "a"}), "");
  EXPECT_EQ(page, 4u);
  EXPECT_EQ(Exec({"modify", "-o=x"}), "");  // -o is the flag of modify alone
  EXPECT_EQ(old, "x");
}

TEST_F(CommandTest, Errors) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The numbers sit one past their types: 18446744073709551616 is 2^64 and 2147483648 is 2^31.
  // "grop" is one letter away from "group" and "ot" begins "other", so both get a suggestion;
  // "zzzzzz" resembles nothing and its message ends without one. An unknown flag is reported
  // wherever it stands, before, between or after the command words.
  const Case cases[] = {
      {{"group", "leaf"}, R"(required flag(s) "name", "page" not set)"},
      {{"group", "leaf", "--page", "2"}, R"(required flag(s) "name" not set)"},
      {{"group", "leaf", "-n", "a", "--page", "-1"},
       R"(invalid argument "-1" for "--page" flag: negative values are not allowed)"},
      {{"group", "leaf", "-n", "a", "--page", "x1"},
       R"(invalid argument "x1" for "--page" flag: not a whole number)"},
      {{"group", "leaf", "-n", "a", "--page="},
       R"(invalid argument "" for "--page" flag: not a whole number)"},
      {{"group", "leaf", "-n", "a", "--page", "18446744073709551616"},
       R"(invalid argument "18446744073709551616" for "--page" flag: value out of range)"},
      {{"group", "leaf", "-n", "a", "--page", "1", "--kind", "2147483648"},
       R"(invalid argument "2147483648" for "-k, --kind" flag: value out of range)"},
      {{"group", "leaf", "-n", "a", "--pgae", "2"}, "unknown flag: --pgae"},
      {{"group", "leaf", "-n", "a", "--pgae=2"}, "unknown flag: --pgae"},
      {{"group", "leaf", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"group", "leaf", "-o=x"}, "unknown shorthand flag: 'o' in -o=x"},
      {{"group", "leaf", "-z=x"}, "unknown shorthand flag: 'z' in -z=x"},
      {{"group", "leaf", "---page", "2"}, "bad flag syntax: ---page"},
      {{"group", "leaf", "--page"}, "flag needs an argument: --page"},
      {{"group", "leaf", "-n"}, "flag needs an argument: 'n' in -n"},
      {{"grop"}, "unknown command \"grop\" for \"REDIDORE\"\n\nDid you mean this?\n\tgroup\n"},
      {{"ot"}, "unknown command \"ot\" for \"REDIDORE\"\n\nDid you mean this?\n\tother\n"},
      {{"zzzzzz"}, "unknown command \"zzzzzz\" for \"REDIDORE\""},
      {{"zzzzzz", "group", "leaf"}, "unknown command \"zzzzzz\" for \"REDIDORE\""},
      {{"--bogus"}, "unknown flag: --bogus"},
      {{"--bogus", "group", "leaf", "-n", "a", "--page", "1"}, "unknown flag: --bogus"},
      {{"group", "--bogus", "leaf", "-n", "a", "--page", "1"}, "unknown flag: --bogus"},
      {{"group", "leaf", "-n", "a", "--page", "1", "--bogus"}, "unknown flag: --bogus"},
      {{"--", "zzzzzz"}, "unknown command \"zzzzzz\" for \"REDIDORE\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(Exec(c.args), c.error);
  }
  // None of these errors may let the action run.
  EXPECT_EQ(runs, 0);
}

TEST_F(CommandTest, WordsAfterDoubleDashAreNeverFlags) {
  // All four words are leftovers, so both required flags still count as missing.
  EXPECT_EQ(Exec({"group", "leaf", "--", "-n", "a", "--page", "1"}),
            R"(required flag(s) "name", "page" not set)");
}

TEST_F(CommandTest, ValidatorRunsBeforeTheRequiredFlagCheck) {
  leaf->validate = [this]() -> MaybeError {
    // The validator sees the parsed values: name is "" in the first call and fails, while "ab"
    // passes and lets the missing --page come to light.
    if (name.size() < 2) return Fail("name too short");
    return {};
  };
  EXPECT_EQ(Exec({"group", "leaf"}), "name too short");
  EXPECT_EQ(Exec({"group", "leaf", "-n", "ab"}), R"(required flag(s) "page" not set)");
}

// A flag group's check runs after the command's own validator and before the required-flag
// check, the groups in the order they were added; its note follows the command's notes.
TEST_F(CommandTest, FlagGroupsCheckAfterTheValidatorAndNoteAfterTheNotes) {
  leaf->validate = [this]() -> MaybeError {
    // "own" fails here and in both groups below, so the message returned shows which check ran
    // first.
    if (name == "own") return Fail("own check");
    return {};
  };
  leaf->AddFlagGroup(
      [this]() -> MaybeError {
        // "first" is refused by both groups, which exposes their order; "second" passes here and
        // fails in the next one.
        if (name == "own" || name == "first") return Fail("first group");
        return {};
      },
      "First note.");
  leaf->AddFlagGroup(
      [this]() -> MaybeError {
        if (name == "own" || name == "first" || name == "second") return Fail("second group");
        return {};
      },
      "");
  // Cannot fail; it is there for its note.
  leaf->AddFlagGroup([] { return MaybeError{}; }, "Third note.");
  EXPECT_EQ(Exec({"group", "leaf", "-n", "own"}), "own check");
  EXPECT_EQ(Exec({"group", "leaf", "-n", "first"}), "first group");
  EXPECT_EQ(Exec({"group", "leaf", "-n", "second"}), "second group");
  EXPECT_EQ(Exec({"group", "leaf", "-n", "ok"}), R"(required flag(s) "page" not set)");

  // The second group's empty note is skipped and leaves no extra blank line.
  EXPECT_EQ(leaf->Notes(), "First note.\n\nThird note.");
  leaf->notes = "Own note.";
  EXPECT_EQ(leaf->Notes(), "Own note.\n\nFirst note.\n\nThird note.");
  // Notes of a leaf do not travel up to its parents.
  EXPECT_EQ(root.Notes(), "");
}

TEST_F(CommandTest, HelpGoesToStandardOutput) {
  // The empty list is the bare program name. An unknown word below a group prints the group's help
  // without an error, whereas at the root it is an error.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"group"}, {"group", "nothing"}, {"group", "-h"}, {"help", "group"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    EXPECT_EQ(Exec(args), "");
    EXPECT_NE(out.find(args.empty() ? "root long" : "group long"), std::string::npos) << out;
  }
  // Succeeds although both required flags are missing, so help is served before that check. The
  // flags are listed by long name, with help among them, and a default is shown unless it is empty
  // or zero, as for name and offset.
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
  // An explicit false switches help off again and the leaf runs as usual.
  EXPECT_EQ(Exec({"group", "leaf", "--help=false", "-n", "a", "--page", "1"}), "");
  EXPECT_EQ(runs, 1);
}

TEST_F(CommandTest, HelpCommandNamesItsTopic) {
  EXPECT_EQ(Exec({"help", "group", "leaf"}), "");
  EXPECT_TRUE(out.starts_with("leaf short\n")) << out;
  // An unknown topic is no error: a line naming it is printed, followed by the root's help.
  EXPECT_EQ(Exec({"help", "nothing"}), "");
  EXPECT_TRUE(out.starts_with("Unknown help topic [`nothing`]\nroot long\n")) << out;
}

}  // namespace
}  // namespace redidore
