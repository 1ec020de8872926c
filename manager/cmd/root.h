#pragma once

#include <grpcpp/support/status.h>

#include <memory>
#include <string>

#include "manager/cmd/command.h"
#include "utils/error.h"
#include "proto/manager/manager.grpc.pb.h"

namespace redidore {

using Stub = manager::KelvManager::Stub;

// The process-wide manager client: one plaintext channel to localhost:7926. Set once by
// StartUp, only read afterwards, never torn down (the process exit closes the connection).
extern Stub* client;

// Up to three attempts 2 s apart, then a 100 ms pause.
Result<Stub*> NewClient();
// One attempt: the channel with its keepalive settings, not yet connected.
Result<std::unique_ptr<Stub>> initConn(const std::string& target);

// The short text of a failed call: the status message after its last "desc = ", reduced to the
// errorMsg of the JSON error body when it is one.
std::string GetGRPCErrorDesc(const grpc::Status& status);
// The whole text of a failed call: "rpc error: code = <Name> desc = <message>".
std::string FullErrorText(const grpc::Status& status);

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
