#include "manager/cmd/call.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "manager/cmd/token.h"
#include "utils/utf8.h"

namespace redidore {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

bool TextFieldsValid(const Message& message) {
  const auto* reflection = message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(message, &fields);
  std::string scratch;
  for (const FieldDescriptor* field : fields) {
    if (field->type() == FieldDescriptor::TYPE_STRING) {
      if (field->is_repeated()) {
        for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
          if (!IsValidUtf8(reflection->GetRepeatedStringReference(message, field, i, &scratch)))
            return false;
        }
      } else if (!IsValidUtf8(reflection->GetStringReference(message, field, &scratch))) {
        return false;
      }
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      if (field->is_repeated()) {
        for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
          if (!TextFieldsValid(reflection->GetRepeatedMessage(message, field, i))) return false;
        }
      } else if (!TextFieldsValid(reflection->GetMessage(message, field))) {
        return false;
      }
    }
  }
  return true;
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

MaybeError SendEmailCode(const Manager& manager, const std::string& email, bool checkOccupied) {
  manager::Common::Email::SendRequest request;
  request.set_email(email);
  request.set_check_occupied(checkOccupied);
  manager::Empty reply;
  if (auto status = manager.Call(&Stub::EmailSendCode, request, &reply); !status.ok()) {
    return CallError("failed to send email code: ", status);
  }
  return {};
}

MaybeError Manager::LoggedIn(Manager& out) {
  TokenStore tokens;
  if (auto err = LoadTokens(tokens)) return err;
  out = Manager(std::move(tokens.AccessToken));
  return {};
}

}  // namespace redidore
