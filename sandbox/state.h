#pragma once

// Everything the sandbox manager keeps: accounts, groups, networks, service nodes, templates and
// the audit log. Plain records, kept in memory and, with a state file, written through to an
// SQLite database row by row (state_db.h). The state a sandbox starts with is made in
// state_seed.cpp, the JSON form (of the rows, and of the state files of earlier versions) in
// state_json.cpp, and the old JSON state file is read in state_file.cpp.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "proto/manager/message.pb.h"
#include "utils/error.h"

namespace sandbox {

struct Admin {
  std::string username;
  std::string password;
  std::string email;
  int permission = 1;  // 0 all access, 1 service nodes only
  bool mfa = false;
  std::string createTime;
};

struct User {
  std::string username;
  std::string password;
  std::string userType;  // "regular" or "shortTerm"
  std::string expireTime;
  std::string group;
  std::string createTime;
  std::optional<manager::WebManager::CommonData::AccessControl> accessControl;
  // Traffic per device, as the user info reply shows it.
  std::vector<manager::WebManager::RegularUser::StaticInfoResponse::TrafficInfo> up, down;
};

struct UserGroup {
  std::string name;
  std::vector<std::string> networkGroups;  // network-group ids
  manager::WebManager::CommonData::AccessControl accessControl;
};

struct Network {
  std::string id;
  std::string name;
  std::string prop;  // "private" or "public"
  std::vector<std::string> routed;
  std::string encryption;
  std::string groupId;  // empty when in no group
};

struct NetworkGroup {
  std::string id;
  std::string name;
};

struct ServiceNode {
  std::string id;  // activation code; empty for a node not activated yet
  std::string status;
  std::string errors;
  std::string currentVersion;
  std::string latestVersion;
  manager::WebManager::CommonData::ServiceNodeConfig config;
  manager::WebManager::CommonData::ServiceNodeSystemStatus system;
};

struct Template {
  manager::WebManager::Audit::TemplateData data;
  bool system = false;
};

struct AuditRecord {
  std::uint64_t id = 0;
  std::int64_t time = 0;  // Unix seconds
  std::string username;
  std::string userType;  // empty for a caller who is no account (a failed login)
  std::string operation;
  std::string object;
  std::string device;
  std::string eventType;
  std::string riskLevel;
  bool ok = true;
  std::string overview;
  std::string detail;
};

struct State {
  std::vector<Admin> admins;
  std::vector<User> users;
  std::vector<UserGroup> userGroups;
  std::vector<Network> networks;
  std::vector<NetworkGroup> networkGroups;
  std::vector<ServiceNode> serviceNodes;
  std::vector<Template> templates;
  std::vector<AuditRecord> audit;
  std::vector<std::string> encryption;
  std::map<std::string, std::string> sessions;  // access token -> admin name
  std::vector<std::string> lastBatch;           // lines of the last batch-creation file
  std::uint64_t nextNetwork = 113664;
  std::uint64_t nextNetworkGroup = 1;
  std::uint64_t nextTemplate = 10016;
  std::uint64_t nextAudit = 1;
};

// The state a new sandbox starts with; `now` dates its audit history.
State Seed(std::int64_t now);

// The state as one JSON document, and back. FromJson refuses, naming the first field that is
// missing or of the wrong type ("admins[2].permission: expected a number, not a string"), a
// document that is not a state; the tokens of open sessions are kept, so a restart keeps its
// logins.
std::string ToJson(const State& state);
redidore::Result<State> FromJson(const std::string& text);

// The collections of the state whose entries are kept as rows of one JSON object each.
enum class Table { Admins, Users, UserGroups, Networks, NetworkGroups, ServiceNodes, Templates };

// One entry of a collection in the form the JSON document gives it (the row of the state
// database), and back: AddRow appends the entry that `text` holds, or refuses naming the field by
// `where` ("users[3].group: expected a string, not a number").
std::string RowJson(const State& state, Table table, size_t index);
redidore::MaybeError AddRow(State& state, Table table, const std::string& text,
                            const std::string& where);
// An audit record and the ids of the records it pushed out of the history, as one line of JSON
// (the audit journal's, see audit_journal.h; no newline), and back, refused as AddRow refuses.
std::string JournalLine(const AuditRecord& record, const std::vector<std::uint64_t>& dropped);
redidore::MaybeError ReadJournalLine(const std::string& text, const std::string& where,
                                     AuditRecord& record, std::vector<std::uint64_t>& dropped);
// A list of texts (the encryption algorithms, the last batch) as a JSON array, and back.
std::string TextsJson(const std::vector<std::string>& texts);
redidore::Result<std::vector<std::string>> TextsFromJson(const std::string& text,
                                                         const std::string& where);

// Reads a JSON state file of the earlier versions (a regular file of at most 64 MiB), for
// importing it into the state database (see state_db.h).
redidore::Result<State> LoadJson(const std::string& path);

}  // namespace sandbox
