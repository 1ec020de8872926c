#pragma once

#include <grpcpp/client_context.h>
#include <grpcpp/support/status.h>

namespace google::protobuf {
class MessageLite;
}

namespace redidore {

// A call whose reply the RPC runtime did not decode ends, when its status was OK, with a status
// of the runtime's own making: code Unimplemented, "No message returned for unary request". It
// says so both when no reply came and when one came that does not decode against the schema. The
// client tells the two apart: a reply that came and did not decode fails with code Internal and
// "grpc: failed to unmarshal the received message: <reason>"; no reply keeps the runtime's status,
// as does every status the manager sent, whatever its text.

// Sets the schema library's log handler, which writes nothing but notes a text field that failed
// to decode (the library says so only through its log). Replaces the handler that discards.
void WatchDecodeFailures();

// Watches one call. Made before the call with the message the reply is to be decoded into, it
// marks that message and forgets what earlier decoding noted; decoding a reply clears the message
// first, so the mark is gone once a reply came, whether it decoded or not.
class DecodeWatch {
 public:
  explicit DecodeWatch(google::protobuf::MessageLite& reply);
  // `status` as the call's failure: the runtime's own status for a reply that came and did not
  // decode becomes the decoding failure; any other status is returned unchanged.
  grpc::Status Explain(grpc::Status status, const grpc::ClientContext& context) const;

 private:
  const google::protobuf::MessageLite& reply_;
};

}  // namespace redidore
