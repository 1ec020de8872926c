#pragma once

#include <grpcpp/support/status.h>

#include <string>

#include "proto/manager/manager.grpc.pb.h"

namespace redidore {

using Stub = manager::KelvManager::Stub;

// The process-wide manager client: one plaintext channel to localhost:7926. Set once at start-up,
// only read afterwards, never torn down (the process exit closes the connection).
extern Stub* client;

// The short text of a failed call: the status message after its last "desc = ", reduced to the
// errorMsg of the JSON error body when it is one.
std::string GetGRPCErrorDesc(const grpc::Status& status);
// The whole text of a failed call: "rpc error: code = <Name> desc = <message>".
std::string FullErrorText(const grpc::Status& status);

}  // namespace redidore
