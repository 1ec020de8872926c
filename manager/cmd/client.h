#pragma once

#include <memory>
#include <string>

#include "proto/manager/manager.grpc.pb.h"
#include "utils/error.h"

namespace redidore {

using Stub = manager::KelvManager::Stub;

// The process-wide manager client: one plaintext channel to localhost:7926. Set once at start-up,
// only read afterwards, never torn down (the process exit closes the connection).
extern Stub* client;

// Up to three attempts 2 s apart, then a 100 ms pause.
Result<Stub*> NewClient();
// One attempt: the channel with its keepalive settings, not yet connected.
Result<std::unique_ptr<Stub>> initConn(const std::string& target);

// Keeps the RPC and schema libraries from writing to standard error.
void SilenceLibraries();

}  // namespace redidore
