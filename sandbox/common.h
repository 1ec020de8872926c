#pragma once

// What the handlers of the sandbox's service share: refusals in the manager's form, the bounds of
// a request, the checks of names and passwords, list filters, pages, the clock, and the forms of
// caller text on the console and in CSV files.

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "proto/manager/message.pb.h"

namespace sandbox {

using WM = manager::WebManager;
using AccessControl = WM::CommonData::AccessControl;
using grpc::Status;
using grpc::StatusCode;

constexpr std::uint64_t kMaxPageSize = 1000;

// What a request may carry. A text that names something (a name, an id, an e-mail address, a
// password, a code) has at most kMaxName bytes, any other text (a filter, an address, a time) at
// most kMaxText; a repeated field has at most kMaxEntries entries; fields this manager does not
// know take at most kMaxText bytes of a message. The server takes no message over kMaxRequest.
constexpr size_t kMaxName = 256;
constexpr size_t kMaxText = 4096;
constexpr int kMaxEntries = 1000;
constexpr int kMaxRequest = 1 << 20;

// How many of each the sandbox holds, so that its state stays well inside what it reads back.
constexpr size_t kMaxAdmins = 100;
constexpr size_t kMaxUsers = 10000;
constexpr size_t kMaxGroups = 500;  // user groups, networks, network groups each
constexpr size_t kMaxTemplates = 100;

std::int64_t Now();
std::string LocalTime(std::int64_t t, const char* format);

// A refusal in the manager's form: the status message is the JSON error body.
Status Refuse(StatusCode code, const std::string& message);
Status Invalid(const std::string& message);
Status Missing(const std::string& message);
Status Taken(const std::string& message);
Status Refused(const std::string& message);

// Refuses a request that carries more than the bounds above, naming the field.
Status CheckBounds(const google::protobuf::Message& request);
// Refuses `adding` more to the `have` entries of a collection that holds at most `limit`.
Status Room(size_t have, size_t adding, size_t limit, const std::string& what);

bool PasswordOk(const std::string& password);
Status BadPassword();
// An account or group name: 2 to 64 characters, no blanks, commas or control characters.
bool ValidName(const std::string& text);

std::string Trim(const std::string& text);
// A filter list: its trimmed words, or nothing when it holds no restriction ("all" or empty).
std::optional<std::set<std::string>> Words(
    const google::protobuf::RepeatedPtrField<std::string>& list);
bool Has(const google::protobuf::RepeatedPtrField<std::string>& list, const std::string& value);
bool Contains(const std::string& text, const std::string& part);

// One page of `items`. Page 0 with page size 0 asks for everything.
template <typename T>
Status Page(std::uint64_t page, std::uint64_t size, const std::vector<T>& items,
            std::vector<T>& out) {
  if (page == 0 && size == 0) {
    out = items;
    return Status::OK;
  }
  if (page == 0 || size == 0 || size > kMaxPageSize) {
    return Invalid("invalid page: pages start at 1 and a page holds 1 to " +
                   std::to_string(kMaxPageSize) + " entries");
  }
  out.clear();
  if ((page - 1) >= (items.size() + size - 1) / size) return Status::OK;
  const size_t first = static_cast<size_t>((page - 1) * size);
  const size_t last = std::min(items.size(), first + static_cast<size_t>(size));
  out.assign(items.begin() + static_cast<std::ptrdiff_t>(first),
             items.begin() + static_cast<std::ptrdiff_t>(last));
  return Status::OK;
}

void AddChoice(google::protobuf::RepeatedPtrField<WM::CommonData::FilterIndex>* choices,
               const std::string& id, const std::string& value);
// One field of a CSV line, quoted when it needs to be. A field that a spreadsheet would take for a
// formula (it starts with =, +, -, @, a tab or a carriage return) is quoted behind a '.
std::string Csv(const std::string& field);

// `text` itself up to `limit` bytes, what lies past them replaced by "…(+N bytes)".
std::string Cut(std::string_view text, size_t limit);
// Caller text as the console shows it: every character that a terminal would act on (C0 and C1
// controls, line breaks and tabs, DEL, bidirectional controls, bytes that are not UTF-8) written
// as \xHH or \uHHHH, and cut as Cut cuts it.
std::string ConsoleText(std::string_view text, size_t limit);

}  // namespace sandbox
