#pragma once

// The two entry formats of the log files: one line of text, or one JSON object.

#include <chrono>
#include <map>
#include <string>
#include <string_view>

#include "kx.modules/log/caller.h"
#include "kx.modules/log/core.h"

namespace kx::log {

// Timestamp layouts are strftime formats with one addition: "%:z" writes the zone offset as
// "+HH:MM", or "Z" when the offset is zero.
inline constexpr const char* kRFC3339 = "%Y-%m-%dT%H:%M:%S%:z";

// `time` in local time in `layout` (kRFC3339 when empty).
std::string FormatTime(std::chrono::system_clock::time_point time, const std::string& layout);

// The standard keys an entry's own values are written under, and the key of the core's own
// error field.
inline constexpr std::string_view kFieldKeyTime = "time";
inline constexpr std::string_view kFieldKeyMsg = "msg";
inline constexpr std::string_view kFieldKeyLevel = "level";
inline constexpr std::string_view kFieldKeyFunc = "func";
inline constexpr std::string_view kFieldKeyFile = "file";
inline constexpr std::string_view kFieldKeyLogError = "log_error";

// Renames of the standard keys: standard key -> key written.
using FieldMap = std::map<std::string, std::string, std::less<>>;

// A data field whose key clashes with "time", "msg", "level" or the error key (as renamed by
// `field_map`) moves to "fields.<key>"; with `report_caller`, a "func" or "file" field is
// copied to "fields.<key>" and also stays.
void prefixFieldClashes(Fields& data, const FieldMap& field_map, bool report_caller);

struct TextFormatSettings {
  bool force_colors = false;
  bool disable_colors = false;
  // CLICOLOR_FORCE (set, not "0") turns colours on; CLICOLOR_FORCE "0", or CLICOLOR "0" with
  // CLICOLOR_FORCE unset, turns them off. disable_colors always wins.
  bool environment_override_colors = false;
  bool force_quote = false;
  bool disable_quote = false;
  bool quote_empty_fields = false;
  bool disable_timestamp = false;
  std::string timestamp_format;  // kRFC3339 when empty
  // Fields are kept in byte order of their keys, so the order is the same either way.
  bool disable_sorting = false;
  bool disable_level_truncation = false;
  bool pad_level_text = false;
  FieldMap field_map;
  CallerPrettyfier caller_prettyfier = nullptr;
};

// One line per entry:
//   [LEVEL][time]: message (Caller:file function) key=value ...
// or, when the caller is not reported, "[LEVEL][time]: message " and the fields.
struct ORXTextFormatter final : Formatter {
  std::string Prefix;
  std::string Name;  // not used in formatting
  TextFormatSettings TextFormat;

  Result<std::string> Format(Entry& entry) const override;
  bool isColored() const;
  bool needsQuoting(std::string_view text) const;
  void appendValue(std::string& out, const Value& value) const;
};

struct JSONFormatSettings {
  std::string timestamp_format;  // kRFC3339 when empty
  bool disable_timestamp = false;
  bool disable_html_escape = false;
  std::string data_key;  // when set, the data fields are nested under this key
  FieldMap field_map;
  CallerPrettyfier caller_prettyfier = nullptr;
  bool pretty_print = false;
};

// One JSON object per entry, keys in ascending order, followed by a line feed.
struct ORXJSONFormatter final : Formatter {
  std::string Prefix;  // when set, written as the data field "prefix"
  std::string Name;    // not used in formatting
  JSONFormatSettings JSONFormat;

  Result<std::string> Format(Entry& entry) const override;
};

}  // namespace kx::log
