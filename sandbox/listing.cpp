#include "sandbox/listing.h"

#include "utils/utf8.h"

namespace sandbox {

namespace {

// A bidirectional control (ALM, LRM, RLM, LRE to RLO, LRI to PDI): its code point and its length
// in bytes.
struct Control {
  char32_t code = 0;
  size_t length = 0;
};

// The bidirectional control starting at text[i], or one of code 0.
Control Bidi(std::string_view text, size_t i) {
  const auto at = [&](size_t k) {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
  };
  if (at(0) == 0xD8 && at(1) == 0x9C) return {0x061C, 2};
  if (at(0) != 0xE2) return {};
  if (at(1) == 0x80 && (at(2) == 0x8E || at(2) == 0x8F || (at(2) >= 0xAA && at(2) <= 0xAE))) {
    return {static_cast<char32_t>(0x2000 + (at(2) - 0x80)), 3};
  }
  if (at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9) {
    return {static_cast<char32_t>(0x2040 + (at(2) - 0x80)), 3};
  }
  return {};
}

// Where a text longer than `limit` bytes is cut: not inside a UTF-8 sequence.
size_t CutPoint(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t at = limit;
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
  const bool formula =
      !field.empty() && std::string_view("=+-@\t\r").find(field[0]) != std::string_view::npos;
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
  const size_t kept = CutPoint(text, limit);
  // The C0 controls but tab and line feed, DEL, C1 and stray bytes; then these and the
  // bidirectional controls, which the terminal form keeps.
  const std::string escaped = redidore::EscapeForTerminal(text.substr(0, kept));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(escaped.size());
  for (size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (c == '\n' || c == '\t') {
      out += c == '\n' ? "\\x0a" : "\\x09";
    } else if (const Control bidi = Bidi(escaped, i); bidi.code != 0) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(bidi.code >> shift) & 0xF];
      i += bidi.length - 1;
    } else {
      out += c;
    }
  }
  return out + Rest(text, kept);
}

}  // namespace sandbox
