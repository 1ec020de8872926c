#pragma once

#include "manager/cmd/command.h"
#include "utils/error.h"

namespace redidore {

// The command tree: the root, its groups and their commands.
extern Command rootCmd;

// Builds `client`, then assembles the command tree.
MaybeError StartUp();

}  // namespace redidore
