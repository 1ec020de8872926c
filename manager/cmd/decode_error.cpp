#include "manager/cmd/decode_error.h"

#include <google/protobuf/stubs/logging.h>

#include <string>

namespace redidore {
namespace {

// What the runtime says when the reply it received did not decode.
constexpr std::string_view kNoReply = "No message returned for unary request";

bool invalidUtf8 = false;

void NoteLibraryLog(google::protobuf::LogLevel, const char*, int, const std::string& message) {
  if (message.find("invalid UTF-8 data when parsing") != std::string::npos) invalidUtf8 = true;
}

}  // namespace

void WatchDecodeFailures() { google::protobuf::SetLogHandler(&NoteLibraryLog); }

DecodeWatch::DecodeWatch() { invalidUtf8 = false; }

grpc::Status DecodeWatch::Explain(grpc::Status status) const {
  if (status.error_code() != grpc::StatusCode::UNIMPLEMENTED ||
      status.error_message() != kNoReply) {
    return status;
  }
  return grpc::Status(
      grpc::StatusCode::INTERNAL,
      std::string("grpc: failed to unmarshal the received message: ") +
          (invalidUtf8 ? "string field contains invalid UTF-8" : "invalid wire-format data"));
}

}  // namespace redidore
