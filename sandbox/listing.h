#pragma once

// What the handlers that list things share: the page of a list, the words of a filter, the
// choices a filter offers, and the forms of caller text in an exported CSV file and on the
// console.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox/rules.h"
#include "utils/error.h"

namespace sandbox {

constexpr std::uint64_t kMaxPageSize = 1000;

// One page of `items`, which must outlive it. Page 0 with page size 0 asks for everything.
template <typename T>
redidore::Result<std::span<const T>, Status> Page(std::uint64_t page, std::uint64_t size,
                                                  const std::vector<T>& items) {
  const std::span<const T> all(items);
  if (page == 0 && size == 0) return all;
  if (page == 0 || size == 0 || size > kMaxPageSize) {
    return Invalid("invalid page: pages start at 1 and a page holds 1 to " +
                   std::to_string(kMaxPageSize) + " entries");
  }
  if ((page - 1) >= (items.size() + size - 1) / size) return std::span<const T>();
  const size_t first = static_cast<size_t>((page - 1) * size);
  const size_t last = std::min(items.size(), first + static_cast<size_t>(size));
  return all.subspan(first, last - first);
}

std::string Trim(const std::string& text);
// A filter list: its trimmed words, or nothing when it holds no restriction ("all" or empty).
std::optional<std::set<std::string>> Words(
    const google::protobuf::RepeatedPtrField<std::string>& list);
bool Has(const google::protobuf::RepeatedPtrField<std::string>& list, const std::string& value);
bool Contains(const std::string& text, const std::string& part);

void AddChoice(google::protobuf::RepeatedPtrField<WM::CommonData::FilterIndex>* choices,
               const std::string& id, const std::string& value);
// One field of a CSV line, quoted when it needs to be. A field that a spreadsheet would take for a
// formula (it starts with =, +, -, @, a tab or a carriage return) is quoted behind a '.
std::string Csv(const std::string& field);

// `text` itself up to `limit` bytes, what lies past them replaced by "…(+N bytes)".
std::string Cut(std::string_view text, size_t limit);
// A caller's value as a refusal or the console quotes it: at most kShownValue bytes of it.
constexpr size_t kShownValue = 128;
std::string Quoted(std::string_view value);
// Caller text as the console shows it: every character that a terminal would act on (C0 and C1
// controls, line breaks and tabs, DEL, bidirectional controls, bytes that are not UTF-8) written
// as \xHH or \uHHHH, and cut as Cut cuts it.
std::string ConsoleText(std::string_view text, size_t limit);

}  // namespace sandbox
