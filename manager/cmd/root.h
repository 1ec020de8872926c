#pragma once

#include <memory>
#include <string>

#include "manager/cmd/client.h"
#include "manager/cmd/command.h"
#include "utils/error.h"

namespace redidore {

// Up to three attempts 2 s apart, then a 100 ms pause.
Result<Stub*> NewClient();
// One attempt: the channel with its keepalive settings, not yet connected.
Result<std::unique_ptr<Stub>> initConn(const std::string& target);

// The command tree: the root and its seven groups.
extern Command rootCmd;
extern Command* userCmd;
extern Command* adminCmd;
extern Command* userGroupCmd;
extern Command* networkCmd;
extern Command* networkGroupCmd;
extern Command* serviceNodeCmd;
extern Command* auditCmd;

// Keeps the RPC and schema libraries from writing to standard error.
void SilenceLibraries();
// Builds `client`, then assembles the command tree.
MaybeError StartUp();

}  // namespace redidore
