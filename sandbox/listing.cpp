#include "sandbox/listing.h"

#include "utils/utf8.h"

namespace sandbox {

namespace {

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
  const size_t kept = redidore::CharacterCut(text, limit);
  return std::string(text.substr(0, kept)) + Rest(text, kept);
}

std::string Quoted(std::string_view value) { return Cut(value, kShownValue); }

std::string ConsoleText(std::string_view text, size_t limit) {
  const size_t kept = redidore::CharacterCut(text, limit);
  // Controls, bidirectional controls and stray bytes escaped as on a terminal; then the tabs and
  // line feeds, which the terminal form keeps, so that a call is one line.
  const std::string escaped = redidore::EscapeForTerminal(text.substr(0, kept));
  std::string out;
  out.reserve(escaped.size());
  for (const char c : escaped) {
    if (c == '\n' || c == '\t') {
      out += c == '\n' ? "\\x0a" : "\\x09";
    } else {
      out += c;
    }
  }
  return out + Rest(text, kept);
}

}  // namespace sandbox
