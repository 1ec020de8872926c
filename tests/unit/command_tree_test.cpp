#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "manager/cmd/completion.h"
#include "manager/cmd/root.h"

namespace redidore {
namespace {

// The client's own command tree, assembled once as the program assembles it, without a
// connection.
Command& Tree() {
  static const std::unique_ptr<Command> tree = NewCommandTree();
  return *tree;
}

template <typename Visit>
void Walk(const Command& command, const Visit& visit) {
  visit(command);
  for (const auto& child : command.children()) Walk(*child, visit);
}

// A kind that completion does not know offers nothing, silently, like a manager without names:
// a misspelt one would go unnoticed at the terminal.
TEST(CommandTreeTest, EveryKindAFlagNamesIsOneCompletionLists) {
  size_t named = 0;
  Walk(Tree(), [&](const Command& command) {
    for (const auto& flag : command.flags()) {
      if (flag->names().empty()) continue;
      ++named;
      EXPECT_TRUE(IsNameKind(flag->names()))
          << command.path() << " --" << flag->name() << " names \"" << flag->names()
          << "\", a kind completion does not list";
    }
  });
  EXPECT_GE(named, 20u);  // the walk went through the whole tree
}

TEST(CommandTreeTest, TheListFormOfAKindIsKnownOnlyForAKnownKind) {
  EXPECT_TRUE(IsNameKind("network-id"));
  EXPECT_TRUE(IsNameKind("network-id-list"));
  EXPECT_FALSE(IsNameKind("network-ids"));
  EXPECT_FALSE(IsNameKind("network-ids-list"));
  EXPECT_FALSE(IsNameKind("-list"));
  EXPECT_FALSE(IsNameKind(""));
}

// The flag groups' checks on the real commands: a command's own check first (user-group's network
// group IDs), then the group's (the access rule); the audit query's time span before its filters.
TEST(CommandTreeTest, FlagGroupsCheckTheCommandsThatUseThem) {
  const std::string badIds =
      "invalid network group ID. Please check again and group ID should be numbers only";
  const std::string badRule = "invalid enable mode 'on'. Must be one of: 'true', 'false'";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"user-group", "create", "-g", "g", "-n", "1,,2", "--enabled", "on"}, badIds},
      {{"user-group", "create", "-g", "g", "-n", "1,2", "--enabled", "on"}, badRule},
      {{"user-group", "update", "-g", "g", "-n", "x", "--enabled", "on"}, badIds},
      {{"user-group", "update", "-g", "g", "-n", "1", "--enabled", "on"}, badRule},
      {{"user", "create-access-control", "-u", "u", "--enabled", "on"}, badRule},
      {{"audit", "log", "--timespan", "never", "--user-type", "nobody"},
       "invalid time span 'never'. Must be one of: 'threeDay', 'oneWeek', 'oneMonth', "
       "'selfDefine'"},
      {{"audit", "export-log", "--timespan", "oneWeek", "--user-type", "nobody"},
       "invalid user type 'nobody'. Must be one of: 'networkAdmin', 'serviceAdmin', "
       "'shortTermUser', 'regularUser'"},
      {{"audit", "create-template", "-n", "t", "--timespan", "selfDefine", "-s", "0"},
       "time span is self-define. Must set start & end time"},
      {{"audit", "event-num", "-t", "never"},
       "invalid time span 'never'. Must be one of: 'threeDay', 'oneWeek', 'oneMonth', "
       "'selfDefine'"},
  };
  for (const auto& c : cases) {
    auto err = Execute(Tree(), c.args);
    ASSERT_TRUE(err) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(err->message, c.error) << c.args[0] << " " << c.args[1];
  }
}

// Every command with a group's flags carries the group's note in its manual page.
TEST(CommandTreeTest, EveryCommandWithAGroupsFlagsCarriesItsNote) {
  size_t access = 0, time = 0;
  Walk(Tree(), [&](const Command& command) {
    const std::string notes = command.Notes();
    if (command.FindFlag("enabled") != nullptr) {
      ++access;
      EXPECT_NE(notes.find("An access rule is switched off unless --enabled true"),
                std::string::npos)
          << command.path();
    }
    if (command.FindFlag("timespan") != nullptr) {
      ++time;
      EXPECT_NE(notes.find("count only with --timespan selfDefine"), std::string::npos)
          << command.path();
    }
  });
  EXPECT_EQ(access, 3u);
  EXPECT_EQ(time, 11u);
}

}  // namespace
}  // namespace redidore
