#pragma once

#include <memory>

#include "manager/cmd/command.h"

namespace redidore {

// The command tree: the root, its groups and their commands, and the commands made from the
// finished tree (help, completion, the manual page). Building it connects to nothing: a command
// calls the manager only when it runs, through the manager client of its Manager (call.h).
std::unique_ptr<Command> NewCommandTree();

}  // namespace redidore
