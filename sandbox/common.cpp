/*
 * Turns failures into gRPC statuses with a JSON body, holds requests to size limits, and trims,
 * tests and renders caller text. CheckBounds enters CheckMessage, which walks a protobuf message
 * by reflection, calls itself for nested messages and hands strings to CheckText. The walk ends at
 * the first thing over its limit, and the path built on the way down names it in the refusal. The
 * named refusals all go through Refuse. Cut and ConsoleText share CutPoint and Rest, so both
 * shorten a text at the same place. No function here changes shared state, so they may be called
 * in any order.
 */
#include "sandbox/common.h"

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <regex>

#include "utils/utf8.h"

namespace sandbox {

namespace {

using google::protobuf::FieldDescriptor;

// BadPassword quotes this text, so the rule and its message change together. The upper length is
// repeated in PasswordOk and has to be kept equal to the one here.
const std::string kPasswordPattern = "^[0-9A-Za-z!@$.\\-_]{6,128}$";

// Whether a field names something (at most kMaxName bytes) rather than holding free text.
bool HoldsName(const FieldDescriptor& field) {
  const std::string& name = field.name();
  // Tested first, because a field such as filter_name also ends in "name" and would otherwise get
  // the shorter limit.
  if (name.starts_with("filter")) return false;
  return name == "id" || name == "username" || name == "email" || name == "user_group" ||
         name == "user_prefix" || name.ends_with("name") || name.ends_with("_id") ||
         name.ends_with("password") || name.ends_with("code");
}

// Lengths are bytes, not characters, and the limit itself is allowed: a username of 256 bytes
// passes, one of 257 is refused.
Status CheckText(const std::string& path, const FieldDescriptor& field, const std::string& text) {
  const size_t limit = HoldsName(field) ? kMaxName : kMaxText;
  if (text.size() <= limit) return Status::OK;
  return Invalid(path + " is too long (" + std::to_string(text.size()) + " bytes, at most " +
                 std::to_string(limit) + ")");
}

// `prefix` is empty for the request itself and otherwise ends in a dot, so a nested field gets a
// path such as "data[2].name".
Status CheckMessage(const google::protobuf::Message& message, const std::string& prefix) {
  const auto* reflection = message.GetReflection();
  // ListFields does not report unknown fields, so they are measured here by their serialized size.
  // Each nested message is measured on its own.
  std::string unknown;
  reflection->GetUnknownFields(message).SerializeToString(&unknown);
  if (unknown.size() > kMaxText) {
    // Drops the trailing dot, so that "data[2]." is named as "data[2]".
    return Invalid((prefix.empty() ? "the request" : prefix.substr(0, prefix.size() - 1)) +
                   " carries " + std::to_string(unknown.size()) +
                   " bytes of fields this manager does not know, at most " +
                   std::to_string(kMaxText));
  }
  std::vector<const FieldDescriptor*> fields;
  // Lists only fields that are set and repeated fields that are not empty, so absent submessages
  // are never entered.
  reflection->ListFields(message, &fields);
  for (const FieldDescriptor* field : fields) {
    const std::string path = prefix + field->name();
    // This C++ type covers both string and bytes fields.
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
    // Applies to repeated numbers too, and comes before the loop so that an oversized list is
    // refused without visiting its entries.
    if (count > kMaxEntries) {
      return Invalid(path + " has too many entries (" + std::to_string(count) + ", at most " +
                     std::to_string(kMaxEntries) + ")");
    }
    for (int i = 0; i < count; ++i) {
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

// The bidirectional control starting at text[i] (ALM, LRM, RLM, LRE to RLO, LRI to PDI) and its
// length in bytes, or 0.
char32_t Bidi(std::string_view text, size_t i, size_t& len) {
  // Reading past the end gives 0, which matches none of the bytes tested below, so a sequence cut
  // short at the end is no match. The cast keeps bytes above 0x7F from turning negative.
  const auto at = [&](size_t k) {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
  };
  if (at(0) == 0xD8 && at(1) == 0x9C) {
    len = 2;
    return 0x061C;
  }
  if (at(0) != 0xE2) return 0;
  // Set before a match is certain; `len` means something only when the result is not 0.
  len = 3;
  if (at(1) == 0x80 && (at(2) == 0x8E || at(2) == 0x8F || (at(2) >= 0xAA && at(2) <= 0xAE))) {
    // The last byte carries the low six bits: E2 80 AE gives 0x2000 + 0x2E = U+202E.
    return 0x2000 + (at(2) - 0x80);
  }
  if (at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9) return 0x2040 + (at(2) - 0x80);
  return 0;
}

// Where a text longer than `limit` bytes is cut: not inside a UTF-8 sequence.
size_t CutPoint(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t at = limit;
  // text[at] is the first byte dropped; while it is a continuation byte, the cut moves back to the
  // start of its character. With limit 4, "abc€" (6 bytes) is cut at 3. A character has at most
  // three such bytes, which also bounds the walk in malformed text.
  for (int i = 0; i < 3 && at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; ++i) {
    --at;
  }
  return at;
}

// The mark that stands for what was cut off after `kept` bytes.
std::string Rest(std::string_view text, size_t kept) {
  if (kept == text.size()) return "";
  return "…(+" + std::to_string(text.size() - kept) + " bytes)";
}

}  // namespace

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string LocalTime(std::int64_t t, const char* format) {
  const std::time_t time = static_cast<std::time_t>(t);
  std::tm tm{};
  // Fills the caller's own struct, where localtime would share one buffer between threads.
  localtime_r(&time, &tm);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, format, &tm);
  return buffer;
}

// A refusal in the manager's form: the status message is the JSON error body.
Status Refuse(StatusCode code, const std::string& message) {
  // Codes without a case below, such as INTERNAL, keep 500.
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
  // Messages can quote caller text; bytes that are not UTF-8 become replacement characters, where
  // the default handler would throw.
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
  // Filling up to the limit is allowed: 499 + 1 of 500 passes, 500 + 1 does not. Callers ask
  // before they insert.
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
  // Compared as unsigned, since the bytes of non-ASCII letters could otherwise be negative and
  // count as below a blank.
  return std::none_of(text.begin(), text.end(),
                      [](unsigned char c) { return c <= ' ' || c == ',' || c == 0x7f; });
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Without this return, substr would be given npos as its start and throw.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A filter list: its trimmed words, or nothing when it holds no restriction ("all" or empty).
std::optional<std::set<std::string>> Words(
    const google::protobuf::RepeatedPtrField<std::string>& list) {
  std::set<std::string> words;
  for (const auto& item : list) {
    const std::string word = Trim(item);
    // One "all" lifts the restriction whatever else the list holds.
    if (word == "all") return std::nullopt;
    if (!word.empty()) words.insert(word);
  }
  if (words.empty()) return std::nullopt;
  return words;
}

// An empty list holds nothing, so callers for whom an empty filter means no restriction test for
// that first.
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
  const bool formula =
      !field.empty() && std::string_view("=+-@\t\r").find(field[0]) != std::string_view::npos;
  // A formula is quoted even without a special character: =1+1 becomes "'=1+1", while a"b becomes
  // "a""b".
  if (!formula && field.find_first_of(",\"\n\r") == std::string::npos) return field;
  std::string out = formula ? "\"'" : "\"";
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string Cut(std::string_view text, size_t limit) {
  const size_t kept = CutPoint(text, limit);
  return std::string(text.substr(0, kept)) + Rest(text, kept);
}

std::string ConsoleText(std::string_view text, size_t limit) {
  // Cut before escaping, so `limit` counts the caller's bytes and no escape is split; the result
  // may be longer than `limit`.
  const size_t kept = CutPoint(text, limit);
  // The C0 controls but tab and line feed, DEL, C1 and stray bytes; then these and the
  // bidirectional controls, which the terminal form keeps.
  const std::string escaped = redidore::EscapeForTerminal(text.substr(0, kept));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(escaped.size());
  for (size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    size_t len = 0;
    if (c == '\n' || c == '\t') {
      out += c == '\n' ? "\\x0a" : "\\x09";
    } else if (const char32_t bidi = Bidi(escaped, i, len)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(bidi >> shift) & 0xF];
      // The loop's own step skips the last byte of the sequence.
      i += len - 1;
    } else {
      out += c;
    }
  }
  return out + Rest(text, kept);
}

}  // namespace sandbox
