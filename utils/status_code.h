#pragma once

#include <string>

namespace redidore {

// The name of an RPC status code (grpc::StatusCode, as its number) as the manager's own runtime
// writes it in an error text: "OK", "Canceled", "InvalidArgument", ..., "Unauthenticated", and
// "Code(<number>)" for a number that is none of them.
std::string StatusCodeName(int code);

}  // namespace redidore
