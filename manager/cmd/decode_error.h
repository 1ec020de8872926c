#pragma once

#include <grpcpp/support/status.h>

namespace redidore {

// The RPC runtime reports a reply that came but does not decode against the schema as if no
// reply had come ("No message returned for unary request"); the client reports it as the decoding
// failure it is, with code Internal and "grpc: failed to unmarshal the received message: <reason>".

// Sets the schema library's log handler, which writes nothing but notes a text field that failed
// to decode (the library says so only through its log). Replaces the handler that discards.
void WatchDecodeFailures();

// Watches one call: made before the call, it forgets what earlier decoding noted.
class DecodeWatch {
 public:
  DecodeWatch();
  // `status` as the call's failure: the runtime's no-reply status becomes the decoding failure.
  grpc::Status Explain(grpc::Status status) const;
};

}  // namespace redidore
