#include "sandbox/common.h"

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <regex>

namespace sandbox {

namespace {

const std::string kPasswordPattern = "^[0-9A-Za-z!@$.\\-_]{6,128}$";

}  // namespace

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string LocalTime(std::int64_t t, const char* format) {
  const std::time_t time = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&time, &tm);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, format, &tm);
  return buffer;
}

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
    default: break;
  }
  const nlohmann::json body = {{"errorCode", errorCode}, {"errorMsg", message}};
  return Status(code, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Status Invalid(const std::string& message) { return Refuse(StatusCode::INVALID_ARGUMENT, message); }
Status Missing(const std::string& message) { return Refuse(StatusCode::NOT_FOUND, message); }
Status Taken(const std::string& message) { return Refuse(StatusCode::ALREADY_EXISTS, message); }
Status Refused(const std::string& message) {
  return Refuse(StatusCode::FAILED_PRECONDITION, message);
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
  return std::none_of(text.begin(), text.end(),
                      [](unsigned char c) { return c <= ' ' || c == ',' || c == 0x7f; });
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A filter list: its trimmed words, or nothing when it holds no restriction ("all" or empty).
std::optional<std::set<std::string>> Words(
    const google::protobuf::RepeatedPtrField<std::string>& list) {
  std::set<std::string> words;
  for (const auto& item : list) {
    const std::string word = Trim(item);
    if (word == "all") return std::nullopt;
    if (!word.empty()) words.insert(word);
  }
  if (words.empty()) return std::nullopt;
  return words;
}

bool Has(const google::protobuf::RepeatedPtrField<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool Contains(const std::string& text, const std::string& part) {
  return part.empty() || text.find(part) != std::string::npos;
}

void AddChoice(google::protobuf::RepeatedPtrField<WM::CommonData::FilterIndex>* choices,
               const std::string& id, const std::string& value) {
  auto* choice = choices->Add();
  choice->set_id(id);
  choice->set_value(value);
}

std::string Csv(const std::string& field) {
  if (field.find_first_of(",\"\n\r") == std::string::npos) return field;
  std::string out = "\"";
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace sandbox
