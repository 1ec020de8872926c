#include <gtest/gtest.h>

#include <string>

#include "manager/cmd/completion.h"
#include "manager/cmd/root.h"

namespace redidore {
namespace {

// The client's own command tree, assembled once as the program assembles it (the channel is made
// but never used).
const Command& Tree() {
  static const std::string failure = [] {
    SilenceLibraries();
    auto err = StartUp();
    return err ? err->message : "";
  }();
  EXPECT_EQ(failure, "");
  return rootCmd;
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

}  // namespace
}  // namespace redidore
