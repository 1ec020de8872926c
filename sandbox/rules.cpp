/*
 * Walks a request by protobuf reflection and turns the first broken rule into a gRPC status.
 * CheckBounds starts CheckMessage at the root, which calls itself for nested messages and hands
 * strings to CheckText. Failures pass through Refuse, so the status code and the errorCode in the
 * JSON body come from one place. The name, password and room checks are separate and keep no state
 * between calls, so a handler must call them itself.
 */
#include "sandbox/rules.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>
#include <vector>

namespace sandbox {

namespace {

using google::protobuf::FieldDescriptor;

// The hyphen is escaped to stand for itself; unescaped, ".-_" would be a range that lets in
// characters such as "/" and "=".
const std::string kPasswordPattern = "^[0-9A-Za-z!@$.\\-_]{6,128}$";

// Whether a field names something (at most kMaxName bytes) rather than holding free text.
bool HoldsName(const FieldDescriptor& field) {
  const std::string& name = field.name();
  // This has to come before the suffix tests: "filter_name" ends with "name" but gets the larger
  // kMaxText limit.
  if (name.starts_with("filter")) return false;
  return name == "id" || name == "username" || name == "email" || name == "user_group" ||
         name == "user_prefix" || name.ends_with("name") || name.ends_with("_id") ||
         name.ends_with("password") || name.ends_with("code");
}

Status CheckText(const std::string& path, const FieldDescriptor& field, const std::string& text) {
  const size_t limit = HoldsName(field) ? kMaxName : kMaxText;
  if (text.size() <= limit) return Status::OK;
  return Invalid(path + " is too long (" + std::to_string(text.size()) + " bytes, at most " +
                 std::to_string(limit) + ")");
}

// `prefix` is empty for the request itself and otherwise ends with a dot, which the unknown-fields
// message cuts off again.
Status CheckMessage(const google::protobuf::Message& message, const std::string& prefix) {
  const auto* reflection = message.GetReflection();
  // Unknown fields are measured by their serialized size, and separately for each nested message,
  // so the allowance is not shared across the request.
  std::string unknown;
  reflection->GetUnknownFields(message).SerializeToString(&unknown);
  if (unknown.size() > kMaxText) {
    return Invalid((prefix.empty() ? "the request" : prefix.substr(0, prefix.size() - 1)) +
                   " carries " + std::to_string(unknown.size()) +
                   " bytes of fields this manager does not know, at most " +
                   std::to_string(kMaxText));
  }
  std::vector<const FieldDescriptor*> fields;
  // ListFields yields only fields that are set, and repeated ones only when they have entries, so
  // absent fields cost nothing.
  reflection->ListFields(message, &fields);
  for (const FieldDescriptor* field : fields) {
    const std::string path = prefix + field->name();
    const bool text = field->cpp_type() == FieldDescriptor::CPPTYPE_STRING;
    const bool nested = field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE;
    if (!field->is_repeated()) {
      if (text) {
        if (Status s = CheckText(path, *field, reflection->GetString(message, field)); !s.ok()) {
          return s;
        }
      } else if (nested) {
        if (Status s = CheckMessage(reflection->GetMessage(message, field), path + "."); !s.ok()) {
          return s;
        }
      }
      continue;
    }
    const int count = reflection->FieldSize(message, field);
    // The count is checked before any entry is visited, which bounds the loop below.
    if (count > kMaxEntries) {
      return Invalid(path + " has too many entries (" + std::to_string(count) + ", at most " +
                     std::to_string(kMaxEntries) + ")");
    }
    for (int i = 0; i < count; ++i) {
      // Entry 2 of a field "users" becomes "users[2]", and a text "name" inside it is reported as
      // "users[2].name".
      const std::string item = path + "[" + std::to_string(i) + "]";
      Status s = Status::OK;
      if (text) {
        s = CheckText(item, *field, reflection->GetRepeatedString(message, field, i));
      } else if (nested) {
        s = CheckMessage(reflection->GetRepeatedMessage(message, field, i), item + ".");
      }
      if (!s.ok()) return s;
    }
  }
  return Status::OK;
}

}  // namespace

// A refusal in the manager's form: the status message is the JSON error body.
Status Refuse(StatusCode code, const std::string& message) {
  int errorCode = 500;
  switch (code) {
    case StatusCode::INVALID_ARGUMENT: errorCode = 400; break;
    case StatusCode::UNAUTHENTICATED: errorCode = 401; break;
    case StatusCode::PERMISSION_DENIED: errorCode = 403; break;
    case StatusCode::NOT_FOUND: errorCode = 404; break;
    case StatusCode::ALREADY_EXISTS: errorCode = 409; break;
    case StatusCode::FAILED_PRECONDITION: errorCode = 412; break;
    // Any other code keeps errorCode 500.
    default: break;
  }
  const nlohmann::json body = {{"errorCode", errorCode}, {"errorMsg", message}};
  // A message may quote the caller's bytes; with the replace handler invalid UTF-8 is substituted,
  // where the default handler would throw.
  return Status(code, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Status Invalid(const std::string& message) { return Refuse(StatusCode::INVALID_ARGUMENT, message); }
Status Missing(const std::string& message) { return Refuse(StatusCode::NOT_FOUND, message); }
Status Taken(const std::string& message) { return Refuse(StatusCode::ALREADY_EXISTS, message); }
Status Refused(const std::string& message) {
  return Refuse(StatusCode::FAILED_PRECONDITION, message);
}

Status CheckBounds(const google::protobuf::Message& request) { return CheckMessage(request, ""); }

Status Room(size_t have, size_t adding, size_t limit, const std::string& what) {
  // Filling the limit exactly is allowed: with a limit of 100, 99 + 1 passes and 100 + 1 is
  // refused.
  if (have + adding <= limit) return Status::OK;
  return Refused("the sandbox holds at most " + std::to_string(limit) + " " + what);
}

bool PasswordOk(const std::string& password) {
  // The length first: the matcher's depth grows with its input.
  static const std::regex pattern(kPasswordPattern);
  return password.size() <= 128 && std::regex_match(password, pattern);
}

Status BadPassword() {
  return Invalid("password does not match regexp pattern " + kPasswordPattern);
}

bool ValidName(const std::string& text) {
  if (text.size() < 2 || text.size() > 64) return false;
  // Taking each byte as unsigned keeps those from 0x80 up, as in UTF-8 names, from comparing as
  // negative and being rejected as blanks. The length above counts bytes too.
  return std::none_of(text.begin(), text.end(),
                      [](unsigned char c) { return c <= ' ' || c == ',' || c == 0x7f; });
}

}  // namespace sandbox
