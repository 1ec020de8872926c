#include "manager/cmd/decode_error.h"

#include <google/protobuf/message_lite.h>
#include <google/protobuf/stubs/logging.h>

#include <string>

namespace redidore {
namespace {

// What the runtime says when a call that ended OK left it without a decoded reply.
constexpr std::string_view kNoReply = "No message returned for unary request";

// The mark: field 536870911, the largest number a field can have and none of the schema's, as
// a fixed 64-bit value, kept among the message's unknown fields.
constexpr std::string_view kMark =
    "\xf9\xff\xff\xff\x0f"
    "REDIDORE";

bool invalidUtf8 = false;

void NoteLibraryLog(google::protobuf::LogLevel, const char*, int, const std::string& message) {
  if (message.find("invalid UTF-8 data when parsing") != std::string::npos) invalidUtf8 = true;
}

}  // namespace

void WatchDecodeFailures() { google::protobuf::SetLogHandler(&NoteLibraryLog); }

DecodeWatch::DecodeWatch(google::protobuf::MessageLite& reply) : reply_(reply) {
  invalidUtf8 = false;
  reply.ParseFromArray(kMark.data(), static_cast<int>(kMark.size()));
}

grpc::Status DecodeWatch::Explain(grpc::Status status, const grpc::ClientContext& context) const {
  // The runtime describes every status that came to it from the call (the manager's own ones
  // included) in the context; the one it makes up afterwards for a missing reply it does not.
  const bool runtimeNoReply = status.error_code() == grpc::StatusCode::UNIMPLEMENTED &&
                              status.error_message() == kNoReply &&
                              context.debug_error_string().empty();
  if (!runtimeNoReply) return status;
  const bool replyCame = invalidUtf8 || reply_.SerializeAsString() != kMark;
  if (!replyCame) return status;
  return grpc::Status(
      grpc::StatusCode::INTERNAL,
      std::string("grpc: failed to unmarshal the received message: ") +
          (invalidUtf8 ? "string field contains invalid UTF-8" : "invalid wire-format data"));
}

}  // namespace redidore
