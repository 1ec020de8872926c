#include "manager/cmd/call.h"

#include <google/protobuf/message.h>

#include "manager/cmd/token.h"
#include "utils/strings.h"

#include <memory>

namespace redidore {
namespace {

using google::protobuf::Message;

// Text fields must hold UTF-8. The generated decoder refuses a text field that does not, so a
// request whose own encoding does not decode again cannot be sent. (This needs no reflection,
// which would build the descriptors of the whole schema on every call.)
bool TextFieldsValid(const Message& request) {
  const std::string encoded = request.SerializeAsString();
  const std::unique_ptr<Message> decoded(request.New());
  return decoded->ParseFromString(encoded);
}

}  // namespace

grpc::Status CheckEncodable(const Message& request, const std::optional<std::string>& token) {
  if (!TextFieldsValid(request)) {
    return grpc::Status(grpc::StatusCode::INTERNAL,
                        "grpc: error while marshaling: string field contains invalid UTF-8");
  }
  if (token && !IsPrintableAscii(*token)) {
    return grpc::Status(grpc::StatusCode::INTERNAL,
                        "header key \"authorization\" contains value with non-printable ASCII "
                        "characters");
  }
  return grpc::Status::OK;
}

google::protobuf::Arena& ReplyArena() {
  static auto* arena = new google::protobuf::Arena();  // never torn down: see call.h
  return *arena;
}

grpc::Status Manager::NotConnected() {
  return grpc::Status(grpc::StatusCode::UNAVAILABLE, "not connected to the manager");
}

Result<Manager> Manager::LoggedIn() {
  auto tokens = LoadTokens();
  if (!tokens) return tokens.error();
  return Manager(std::move(tokens->AccessToken));
}

}  // namespace redidore
