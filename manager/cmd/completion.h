#pragma once

#include <memory>
#include <string_view>

#include "manager/cmd/command.h"

namespace redidore {

// `completion bash|zsh|fish`: the shell scripts, made from the tree under `root`.
std::unique_ptr<Command> newCompletionCmd(const Command& root);
// `__names KIND PREFIX` (hidden): the names of one kind the manager holds that begin with
// PREFIX, one per line, for the completion scripts; an ID or a code is followed by a tab and the
// name of what it stands for. Silent and successful whatever happens.
std::unique_ptr<Command> newCompleteNamesCmd();
// Whether `__names` knows KIND (one a flag declares with Flag::Names), "-list" forms included.
bool IsNameKind(std::string_view kind);
// `__man` (hidden): the manual page of the tree under `root`, in roff.
std::unique_ptr<Command> newManPageCmd(const Command& root);

}  // namespace redidore
