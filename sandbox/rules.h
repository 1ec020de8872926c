#pragma once

// The rules a request to the sandbox must keep, and the refusals in the manager's form when it
// does not: the bounds of a request, how many of each the sandbox holds, and the checks of names
// and passwords.

#include <grpcpp/grpcpp.h>

#include <cstdint>
#include <string>

#include "proto/manager/message.pb.h"

namespace sandbox {

using WM = manager::WebManager;
using AccessControl = WM::CommonData::AccessControl;
using grpc::Status;
using grpc::StatusCode;

// What a request may carry. A text that names something (a name, an id, an e-mail address, a
// password, a code) has at most kMaxName bytes, any other text (a filter, an address, a time) at
// most kMaxText; a repeated field has at most kMaxEntries entries; fields this manager does not
// know take at most kMaxText bytes of a message. The server takes no message over kMaxRequest.
constexpr size_t kMaxName = 256;
constexpr size_t kMaxText = 4096;
constexpr int kMaxEntries = 1000;
constexpr int kMaxRequest = 1 << 20;
// A connection may open this many calls at once, as the server tells its callers; it has at
// most kOpenCallsPerConnection open (served and their replies not read yet), which leaves room
// for the calls whose replies a caller has read while the server is still finishing them.
constexpr int kStreamsPerConnection = 8;
constexpr int kOpenCallsPerConnection = 2 * kStreamsPerConnection;

// How many of each the sandbox holds, so that its state stays well inside what it reads back.
constexpr size_t kMaxAdmins = 100;
constexpr size_t kMaxUsers = 10000;
constexpr size_t kMaxGroups = 500;  // user groups, networks, network groups each
constexpr size_t kMaxTemplates = 100;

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

}  // namespace sandbox
