#pragma once

#include <grpcpp/support/status.h>

#include <string>
#include <string_view>

#include "utils/error.h"

// How a failed call is worded.

namespace redidore {

// The short text of a failed call: the status message after its last "desc = ", reduced to the
// errorMsg of the JSON error body when it is one.
std::string GetGRPCErrorDesc(const grpc::Status& status);
// The whole text of a failed call: "rpc error: code = <Name> desc = <message>".
std::string FullErrorText(const grpc::Status& status);

// `format` with its "%v" replaced by the short description of the failed call
// ("failed to get admin list: %v" -> "failed to get admin list: denied").
Error CallError(std::string_view format, const grpc::Status& status);

// A failed call, for the commands that word its failure themselves.
struct CallFailure {
  grpc::Status status;

  // What GetGRPCErrorDesc makes of it.
  std::string Short() const { return GetGRPCErrorDesc(status); }
  // "rpc error: code = <Name> desc = <message>".
  std::string Full() const { return FullErrorText(status); }
};

// Whether the manager refused a password that breaks its rule: only the full text of its error
// says so, naming its "regexp pattern".
bool BreaksPasswordRule(const CallFailure& failure);

}  // namespace redidore
