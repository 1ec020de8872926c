#include "manager/cmd/call.h"

#include <google/protobuf/message.h>

#include "manager/cmd/token.h"
#include "utils/slice.h"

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

// Header values must be printable ASCII.
bool ValidHeaderValue(std::string_view value) {
  for (unsigned char c : value) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace

grpc::Status CheckEncodable(const Message& request, const std::optional<std::string>& token) {
  if (!TextFieldsValid(request)) {
    return grpc::Status(grpc::StatusCode::INTERNAL,
                        "grpc: error while marshaling: string field contains invalid UTF-8");
  }
  if (token && !ValidHeaderValue(*token)) {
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

Error CallError(std::string_view format, const grpc::Status& status) {
  return WithCause(format, GetGRPCErrorDesc(status));
}

MaybeError SendEmailCode(const Manager& manager, const std::string& email, bool checkOccupied) {
  manager::Common::Email::SendRequest request;
  request.set_email(email);
  request.set_check_occupied(checkOccupied);
  auto sent = manager.Call(&Stub::EmailSendCode, request, "failed to send email code: %v");
  if (!sent) return sent.error();
  return {};
}

Result<Manager> Manager::LoggedIn() {
  auto tokens = LoadTokens();
  if (!tokens) return tokens.error();
  return Manager(std::move(tokens->AccessToken));
}

bool BreaksPasswordRule(const CallFailure& failure) {
  return failure.Full().find("regexp pattern") != std::string::npos;
}

void AddSplit(google::protobuf::RepeatedPtrField<std::string>* field, std::string_view text) {
  for (auto& piece : SplitFilterEmpty(text, ',')) field->Add(std::move(piece));
}

}  // namespace redidore
