/*
 * Turns a log entry into one line of text or one JSON object. Both Format methods work on a copy
 * of the data fields, move clashing keys aside with prefixFieldClashes and render the time with
 * FormatTime. The text path then appends its parts in a fixed order, quoting and colouring as the
 * settings ask. The JSON path first gathers everything in a sorted map, where the entry's own
 * values overwrite equal keys, and serialises it through JSONWriter, which stops at the first
 * value JSON cannot hold.
 */
#include "kx.modules/log/formatter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <tuple>
#include <variant>

#include "utils/clock.h"
#include "utils/json.h"
#include "utils/strings.h"
#include "utils/utf8.h"

namespace kx::log {

using redidore::AppendJsonString;

namespace {

// A key without a rename stands for itself: with {"msg": "message"}, "msg" gives "message" and
// "time" stays "time".
std::string Resolve(const FieldMap& field_map, std::string_view key) {
  const auto it = field_map.find(key);
  return std::string(it == field_map.end() ? key : std::string_view(it->second));
}

constexpr char kHex[] = "0123456789abcdef";

// Writes exactly `digits` digits, highest first, zero-padded; higher bits are dropped. 0x2028 with
// 4 digits shifts by 12, 8, 4 and 0 and gives "2028".
void AppendHex(std::string& out, unsigned value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xf];
}

// Code points beyond ASCII that are written escaped: controls, format characters, line and
// paragraph separators, private use and non-characters.
bool IsPrintable(char32_t r) {
  if (r < 0x20 || r == 0x7f || (r >= 0x80 && r < 0xa0) || r == 0xad) return false;
  if ((r >= 0x200b && r <= 0x200f) || (r >= 0x2028 && r <= 0x202e) ||
      (r >= 0x2060 && r <= 0x206f) || r == 0xfeff || (r >= 0xfff9 && r <= 0xfffb)) {
    return false;
  }
  // The mask test catches the last two code points of every plane, for example 0x1ffff, since
  // 0x1ffff & 0xfffe is 0xfffe.
  if ((r >= 0xe000 && r <= 0xf8ff) || r >= 0xf0000 || (r & 0xfffe) == 0xfffe) return false;
  return true;
}

// A text in double quotes with backslash escapes for the quote, the backslash and
// non-printable characters (\a \b \f \n \r \t \v, \xHH for other bytes, \uHHHH, \UHHHHHHHH).
std::string QuoteUnprintable(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const redidore::Rune rune = redidore::DecodeRune(s, i);
    const char32_t r = rune.value;
    // Only one byte is escaped and skipped, so decoding resumes at the very next byte and valid
    // text after a bad byte is kept. A lone 0xff becomes \xff.
    if (r == redidore::kInvalidRune) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[i]), 2);
      ++i;
      continue;
    }
    // Tested before IsPrintable, which accepts both characters and would let them through
    // unescaped.
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (IsPrintable(r)) {
      out.append(s.substr(i, rune.size));
    } else {
      switch (r) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (r < 0x80) {
            out += "\\x";
            AppendHex(out, r, 2);
          } else if (r < 0x10000) {
            out += "\\u";
            AppendHex(out, r, 4);
          } else {
            out += "\\U";
            AppendHex(out, r, 8);
          }
      }
    }
    i += rune.size;
  }
  out += '"';
  return out;
}

// Counts bytes, not characters, and never shortens: a text already at or over `width` comes back
// unchanged.
std::string PadRight(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string ToUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

int LevelColor(Level level) {
  switch (level) {
    case Level::kDebug:
    case Level::kTrace: return 37;
    case Level::kWarning: return 33;
    case Level::kError:
    case Level::kFatal:
    case Level::kPanic: return 31;
    default: return 36;
  }
}

// The closing reset keeps the colour from running into the text that follows. Pad before calling
// this, because the escape bytes would count towards PadRight's width.
std::string Color(int code, std::string_view text) {
  return "\33[" + std::to_string(code) + "m" + std::string(text) + "\33[0m";
}

// ---------------------------------------------------------------- JSON

// A JSON number: the shortest digits, with an exponent only below 1e-6 or from 1e21 on.
MaybeError AppendJSONFloat(std::string& out, double v) {
  // JSON has no form for NaN or infinity. The error travels up through WriteObject and makes the
  // whole entry fail, not just this field.
  if (std::isnan(v) || std::isinf(v)) {
    return Error{"json: unsupported value: " + redidore::FloatText(v, 'g')};
  }
  const double a = std::fabs(v);
  // Zero is excluded explicitly because it is below 1e-6 and would otherwise be written with an
  // exponent.
  std::string text = redidore::FloatText(v, a != 0 && (a < 1e-6 || a >= 1e21) ? 'e' : 'f');
  // e-07 -> e-7
  const std::size_t n = text.size();
  if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
    text.erase(n - 2, 1);
  }
  out += text;
  return std::nullopt;
}

// Appends JSON to `out` as it goes. After an error `out` holds a half-written object, so the
// caller must discard it.
struct JSONWriter {
  std::string out;
  bool pretty;
  redidore::JsonEscapes escapes;

  void Newline(int depth) {
    if (!pretty) return;
    out += '\n';
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  MaybeError WriteValue(const Value& value) {
    // A local struct has no access to the enclosing object's members, hence the explicit reference
    // to the writer.
    struct Visitor {
      JSONWriter& w;
      MaybeError operator()(const std::string& s) {
        AppendJsonString(w.out, s, w.escapes);
        return std::nullopt;
      }
      MaybeError operator()(std::int64_t n) {
        w.out += std::to_string(n);
        return std::nullopt;
      }
      MaybeError operator()(std::uint64_t n) {
        w.out += std::to_string(n);
        return std::nullopt;
      }
      MaybeError operator()(double d) { return AppendJSONFloat(w.out, d); }
      MaybeError operator()(bool b) {
        w.out += b ? "true" : "false";
        return std::nullopt;
      }
      MaybeError operator()(const Error& e) {
        AppendJsonString(w.out, e.message, w.escapes);
        return std::nullopt;
      }
    };
    return std::visit(Visitor{*this}, value);
  }

  // `write_member` gets each member with the depth of its own line, which lets it call WriteObject
  // again for a nested object. Members come out in the map's order.
  template <class Map, class WriteMember>
  MaybeError WriteObject(const Map& members, int depth, WriteMember write_member) {
    // Returning early keeps an empty object as "{}" in pretty mode too, with no line break between
    // the braces.
    if (members.empty()) {
      out += "{}";
      return std::nullopt;
    }
    out += '{';
    bool first = true;
    for (const auto& [key, member] : members) {
      if (!first) out += ',';
      first = false;
      Newline(depth + 1);
      AppendJsonString(out, key, escapes);
      out += pretty ? ": " : ":";
      if (MaybeError err = write_member(member, depth + 1)) return err;
    }
    Newline(depth);
    out += '}';
    return std::nullopt;
  }
};

using JSONMember = std::variant<Value, Fields>;

}  // namespace

// Works from whole seconds, so fractions of a second never reach the output.
std::string FormatTime(std::chrono::system_clock::time_point time, const std::string& layout) {
  const std::tm local = redidore::LocalFields(std::chrono::system_clock::to_time_t(time));
  const std::string zone = local.tm_gmtoff == 0 ? "Z" : redidore::ZoneOffset(local.tm_gmtoff, ":");
  std::string format = layout.empty() ? kRFC3339 : layout;
  // The zone text is put in before the strftime-style formatting, which has no portable "%:z". The
  // search resumes after the inserted text: an offset of 7200 seconds turns "%S%:z" into
  // "%S+02:00".
  for (std::size_t at = format.find("%:z"); at != std::string::npos; at = format.find("%:z", at)) {
    format.replace(at, 3, zone);
    at += zone.size();
  }
  return redidore::FormatFields(local, format.c_str());
}

void prefixFieldClashes(Fields& data, const FieldMap& field_map, bool report_caller) {
  for (std::string_view standard :
       {kFieldKeyTime, kFieldKeyMsg, kFieldKeyLevel, kFieldKeyLogError}) {
    const std::string key = Resolve(field_map, standard);
    // The field is taken out before it is stored again, so the plain key is free for the entry's
    // own value: {"time": 5} becomes {"fields.time": 5}. A field already named "fields.time" is
    // overwritten.
    if (auto node = data.extract(key)) data.insert_or_assign("fields." + key, node.mapped());
  }
  if (report_caller) {
    for (std::string_view standard : {kFieldKeyFunc, kFieldKeyFile}) {
      const std::string key = Resolve(field_map, standard);
      // The original stays under its key. In JSON the caller's text then replaces it unless that
      // text is empty; in a text line both fields are printed.
      if (auto it = data.find(key); it != data.end()) {
        Value copy = it->second;
        data.insert_or_assign("fields." + key, std::move(copy));
      }
    }
  }
}

bool ORXTextFormatter::isColored() const {
  bool colored = TextFormat.force_colors;
  if (TextFormat.environment_override_colors) {
    const char* force = std::getenv("CLICOLOR_FORCE");
    const char* clicolor = std::getenv("CLICOLOR");
    // Being set is enough, even to an empty text, and this outranks CLICOLOR: CLICOLOR_FORCE=1
    // with CLICOLOR=0 gives colour. The variables are read again for each entry.
    if (force != nullptr && std::string_view(force) != "0") {
      colored = true;
    } else if (force != nullptr || (clicolor != nullptr && std::string_view(clicolor) == "0")) {
      colored = false;
    }
  }
  return colored && !TextFormat.disable_colors;
}

bool ORXTextFormatter::needsQuoting(std::string_view text) const {
  // The order decides conflicts: force_quote and quote_empty_fields both win over disable_quote.
  if (TextFormat.force_quote) return true;
  if (TextFormat.quote_empty_fields && text.empty()) return true;
  if (TextFormat.disable_quote) return false;
  for (const char c : text) {
    // Anything outside this list asks for quotes, including spaces, '=', ':' and every byte of a
    // non-ASCII character. "v1.2-rc" stays bare, "a b" is quoted.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '/' || c == '@' || c == '^' ||
                       c == '+';
    if (!plain) return true;
  }
  return false;
}

void ORXTextFormatter::appendValue(std::string& out, const Value& value) const {
  const std::string text = ValueText(value);
  out += needsQuoting(text) ? QuoteUnprintable(text) : text;
}

Result<std::string> ORXTextFormatter::Format(Entry& entry) const {
  const TextFormatSettings& f = TextFormat;
  std::string out;
  if (!Prefix.empty()) out += "[" + Prefix + "]";

  // Renaming happens on a copy, so the entry keeps its original keys.
  Fields data = entry.data;
  prefixFieldClashes(data, f.field_map, entry.HasCaller());

  std::string level = ToUpper(LevelName(entry.level));
  if (!f.disable_level_truncation && !f.pad_level_text) {
    // "WARNING" is cut to "WARN" and other names to at most five letters, so "ERROR" and "DEBUG"
    // stay whole. With pad_level_text nothing is cut and "WARNING" keeps its seven letters.
    const bool keep5 = level.size() > 4 && level.find("WARN") == std::string::npos;
    level.resize(std::min<std::size_t>(level.size(), keep5 ? 5 : 4));
  }
  if (f.pad_level_text) level = PadRight(std::move(level), 5);

  std::string message = entry.message;
  // Removes a single line feed, so the fields follow on the same line; a second one would remain.
  if (!message.empty() && message.back() == '\n') message.pop_back();

  std::string caller;
  if (entry.HasCaller()) {
    const Frame& frame = *entry.caller;
    std::string function = frame.function + "()";
    std::string file = frame.file + ":" + std::to_string(frame.line);
    // The prettyfier replaces both texts, and an empty one is left out below. Those declared in
    // caller.h search the stack themselves, so Format has to run inside the logging call.
    if (f.caller_prettyfier != nullptr) std::tie(function, file) = f.caller_prettyfier(&frame);
    if (!file.empty() && !function.empty()) {
      caller = file + " " + function;
    } else if (!file.empty()) {
      caller = file;
    } else {
      caller = function;
    }
  }

  const bool colored = isColored();
  const int color = LevelColor(entry.level);
  out += "[" + (colored ? Color(color, PadRight(level, 5)) : PadRight(level, 5)) + "]";
  if (!f.disable_timestamp) out += "[" + FormatTime(entry.time, f.timestamp_format) + "]";
  out += ": " + message;
  // Without a caller this space adds to the one before each field, giving "message  key=value",
  // and a line without fields ends in a space.
  out += entry.HasCaller() ? " (Caller:" + caller + ")" : " ";

  for (const auto& [key, value] : data) {
    out += ' ';
    out += colored ? Color(color, PadRight(key, 5)) : key;
    out += '=';
    appendValue(out, value);
  }
  out += '\n';
  return out;
}

Result<std::string> ORXJSONFormatter::Format(Entry& entry) const {
  const JSONFormatSettings& f = JSONFormat;
  // Written into the entry itself, replacing any "prefix" field given by the logging call, and
  // still there when Format returns.
  if (!Prefix.empty()) entry.data.insert_or_assign("prefix", Prefix);

  Fields fields;
  for (const auto& [key, value] : entry.data) {
    if (const Error* err = std::get_if<Error>(&value)) {
      fields.emplace(key, err->message);
    } else {
      fields.emplace(key, value);
    }
  }
  std::map<std::string, JSONMember> object;
  // Nested fields cannot clash with the standard keys, so they keep their names. An entry without
  // fields still gets the data key, with "{}".
  if (!f.data_key.empty()) {
    object.emplace(f.data_key, std::move(fields));
  } else {
    // Runs whatever the timestamp setting is: a "time" field becomes "fields.time" even when no
    // timestamp is written.
    prefixFieldClashes(fields, f.field_map, entry.HasCaller());
    for (auto& [key, value] : fields) object.emplace(key, std::move(value));
  }

  if (!f.disable_timestamp) {
    object.insert_or_assign(Resolve(f.field_map, kFieldKeyTime),
                            Value(FormatTime(entry.time, f.timestamp_format)));
  }
  // Unlike the text format, this keeps a trailing line feed in the message.
  object.insert_or_assign(Resolve(f.field_map, kFieldKeyMsg), Value(entry.message));
  object.insert_or_assign(Resolve(f.field_map, kFieldKeyLevel),
                          Value(std::string(LevelName(entry.level))));
  if (entry.HasCaller()) {
    const Frame& frame = *entry.caller;
    std::string function = frame.function;
    std::string file = frame.file + ":" + std::to_string(frame.line);
    if (f.caller_prettyfier != nullptr) std::tie(function, file) = f.caller_prettyfier(&frame);
    if (!function.empty()) object.insert_or_assign(Resolve(f.field_map, kFieldKeyFunc), function);
    if (!file.empty()) object.insert_or_assign(Resolve(f.field_map, kFieldKeyFile), file);
  }

  JSONWriter w{{}, f.pretty_print, {}};
  w.escapes.html = !f.disable_html_escape;
  const auto write_value = [&w](const Value& v, int) { return w.WriteValue(v); };
  // Only a member under data_key holds Fields; its depth is passed on so that pretty printing
  // indents it one level further.
  MaybeError err = w.WriteObject(object, 0, [&](const JSONMember& member, int depth) {
    if (const Fields* nested = std::get_if<Fields>(&member)) {
      return w.WriteObject(*nested, depth, write_value);
    }
    return w.WriteValue(std::get<Value>(member));
  });
  // One unsupported value, such as a NaN field, loses the whole entry: the partial text in `w.out`
  // is dropped and the logger gets only the error.
  if (err) return Error{"failed to marshal fields to JSON, " + err->message};
  w.out += '\n';
  // A member of a local object is not moved implicitly on return, so without std::move the text
  // would be copied.
  return std::move(w.out);
}

}  // namespace kx::log
