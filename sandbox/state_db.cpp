// The state database: opening (with its checks, and the import of an old JSON state file),
// reading it whole, and writing a call's changes.

#include "sandbox/state_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <set>

#include "utils/ending_signals.h"
#include "utils/system_error.h"

namespace sandbox {

using redidore::SystemErrorText;
using redidore::TextCase;

namespace {

using redidore::Error;
using redidore::MaybeError;
using redidore::Result;

// PRAGMA application_id of a state database ("RDSB"), and the version of its tables.
constexpr int kApplicationId = 0x52445342;
// WriteAll sets user_version with a literal 1 and Verify compares it with this constant, so the
// two change together. A database with another number is refused, not converted.
constexpr int kVersion = 1;

// Ties a collection of the state to the name of its table. The name is put into SQL text as it
// stands, so it must be a plain identifier.
struct TableInfo {
  Table table;
  const char* name;
};
// Creating, checking, reading and writing all loop over this list. A new Table value needs an
// entry here and a case in KeyOf, SizeOf and HasKey.
constexpr TableInfo kTables[] = {
    {Table::Admins, "admins"},
    {Table::Users, "users"},
    {Table::UserGroups, "user_groups"},
    {Table::Networks, "networks"},
    {Table::NetworkGroups, "network_groups"},
    {Table::ServiceNodes, "service_nodes"},
    {Table::Templates, "templates"},
};

const char* NameOf(Table table) {
  for (const auto& t : kTables) {
    if (t.table == table) return t.name;
  }
  return "";
}

// Each table as it is made, and its columns as PRAGMA table_info gives them ("name type").
struct Shape {
  std::string name;
  std::string create;
  // Read compares these in full and in order, so a column added, renamed or moved in `create`
  // changes here too.
  std::vector<std::string> columns;
};

// The collections share one form: seq keeps the order of the entries, key finds the row to update
// or delete, and data holds the entry as JSON. An insert gives no seq, so SQLite assigns one above
// the largest and a new entry reads back last.
std::vector<Shape> Shapes() {
  std::vector<Shape> shapes;
  for (const auto& t : kTables) {
    shapes.push_back({t.name,
                      std::string("CREATE TABLE ") + t.name +
                          " (seq INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, data TEXT NOT "
                          "NULL)",
                      {"seq INTEGER", "key TEXT", "data TEXT"}});
  }
  shapes.push_back({"sessions",
                    "CREATE TABLE sessions (token TEXT PRIMARY KEY, admin TEXT NOT NULL)",
                    {"token TEXT", "admin TEXT"}});
  shapes.push_back({"audit",
                    "CREATE TABLE audit (id INTEGER PRIMARY KEY, time INTEGER NOT NULL, username "
                    "TEXT NOT NULL, user_type TEXT NOT NULL, operation TEXT NOT NULL, object TEXT "
                    "NOT NULL, device TEXT NOT NULL, event_type TEXT NOT NULL, risk_level TEXT "
                    "NOT NULL, ok INTEGER NOT NULL, overview TEXT NOT NULL, detail TEXT NOT NULL)",
                    {"id INTEGER", "time INTEGER", "username TEXT", "user_type TEXT",
                     "operation TEXT", "object TEXT", "device TEXT", "event_type TEXT",
                     "risk_level TEXT", "ok INTEGER", "overview TEXT", "detail TEXT"}});
  // `value` has no declared type, so SQLite converts nothing put in it: a counter stays an integer
  // and a list a text, which Read checks. The missing type is also why the column is described as
  // "value " with a space at its end.
  shapes.push_back({"meta",
                    "CREATE TABLE meta (name TEXT PRIMARY KEY, value NOT NULL)",
                    {"name TEXT", "value "}});
  return shapes;
}

// The counters of the meta table, in the order of StateStore::counters_.
constexpr const char* kCounters[] = {"next_network", "next_network_group", "next_template"};
// `i` is an index into kCounters, 0 to 2; 0 is nextNetwork. The order here, in kCounters and in
// the array in Prepare must agree, or a counter is stored under another's name.
std::uint64_t* Counter(State& s, int i) {
  std::uint64_t* counters[] = {&s.nextNetwork, &s.nextNetworkGroup, &s.nextTemplate};
  return counters[i];
}

// The mask takes off the file type bits: 0100664, a regular file, gives "0664".
std::string Mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Refuses a file that someone other than this process's user controls.
MaybeError CheckOwner(const std::string& path, const struct stat& info) {
  const std::string what = "cannot use the state file " + path + ": ";
  if (!S_ISREG(info.st_mode)) return Error{what + "not a regular file"};
  if (info.st_uid != geteuid()) {
    return Error{what + "it belongs to user " + std::to_string(info.st_uid) +
                 ", not to the sandbox's user " + std::to_string(geteuid())};
  }
  // 022 is the write permission of group and others: 0664 & 022 is 020 and refused, 0644 & 022 is
  // 0 and passes. Permission to read is not looked at.
  if ((info.st_mode & 022) != 0) {
    return Error{what + "its group or others may write it (mode " + Mode(info.st_mode) + ")"};
  }
  return {};
}

// The same for the database's companions, when they are there.
MaybeError CheckCompanions(const std::string& path) {
  for (const char* suffix : {"-wal", "-shm", "-journal", AuditJournal::kSuffix}) {
    const std::string name = path + suffix;
    struct stat info;
    // lstat looks at the name itself, so a companion that is a symbolic link is refused as not a
    // regular file instead of being followed.
    if (lstat(name.c_str(), &info) != 0) continue;
    if (auto error = CheckOwner(name, info)) return error;
  }
  return {};
}

// How `value` is stored, for a refusal of a value of the wrong type.
const char* TypeName(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "an integer";
    case SQLITE_FLOAT: return "a fraction";
    case SQLITE_TEXT: return "a text";
    case SQLITE_BLOB: return "a blob";
    default: return "null";
  }
}

// Makes a kept statement ready for its next use. Without the reset a SELECT left halfway would
// keep its read open; without the clearing, values bound now would still be there next time. A
// failed step's error can still be asked for afterwards.
void Finish(sqlite3_stmt* statement) {
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
}

// SQLITE_TRANSIENT has SQLite copy the text, so a temporary may be passed, as PutMeta does with
// its name. The length is given, so a zero byte does not end the text. Parameters count from 1.
void Bind(sqlite3_stmt* s, int i, const std::string& text) {
  sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Removes what a database at `path` left beside it.
void RemoveDatabase(const std::string& path) {
  // The empty suffix stands for the database file itself. Names that are not there are no matter.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((path + suffix).c_str());
}

// Makes the folder's entry of a renamed or linked file durable.
void SyncFolder(const std::string& path) {
  // "state.db" gives ".", "/state.db" gives "/", and "data/state.db" gives "data".
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failures here are not reported: the file already has its name, and only whether that outlasts
  // a power cut is at stake.
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

}  // namespace

// The store's statements, reached from the file's free functions.
struct StoreAccess {
  // Without SQLITE_OPEN_CREATE a path that does not exist is an error, not a new empty database.
  // On success the caller owns the connection and hands it to Make.
  static Result<sqlite3*> OpenDb(const std::string& path) {
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
      // A failed open usually still gives a handle, which holds the reason and has to be closed.
      // Without one db is null, and closing null does nothing.
      std::string reason = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
      sqlite3_close(db);
      return Error{reason};
    }
    sqlite3_extended_result_codes(db, 1);
    // Held by this connection alone from its first use to its close: no other process changes
    // the database under the state in memory (a sandbox in another network namespace, which
    // takes another port lock, among them), and a transaction takes no file locks of its own.
    char* message = nullptr;
    if (sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, &message) !=
        SQLITE_OK) {
      std::string reason = message != nullptr ? message : sqlite3_errmsg(db);
      sqlite3_free(message);
      sqlite3_close(db);
      return Error{reason};
    }
    return db;
  }
  // The store takes over `db` and closes it in its destructor, so the caller must not.
  static std::unique_ptr<StateStore> Make(const std::string& path, sqlite3* db) {
    return std::unique_ptr<StateStore>(new StateStore(path, db));
  }
  static MaybeError WriteAll(StateStore& store, const State& state) {
    return store.WriteAll(state);
  }
  static MaybeError OpenJournal(StateStore& store) { return store.OpenJournal(); }
};

// The text by which rows and Changes name an entry; `i` must be in range. Service nodes go by
// position, because nodes not activated yet share the empty id. The key of a node therefore
// changes when one before it is removed.
std::string KeyOf(const State& s, Table table, size_t i) {
  switch (table) {
    case Table::Admins: return s.admins[i].username;
    case Table::Users: return s.users[i].username;
    case Table::UserGroups: return s.userGroups[i].name;
    case Table::Networks: return s.networks[i].id;
    case Table::NetworkGroups: return s.networkGroups[i].id;
    case Table::ServiceNodes: return std::to_string(i);
    case Table::Templates: break;
  }
  return s.templates[i].data.audit_id();
}

namespace {

size_t SizeOf(const State& s, Table table) {
  switch (table) {
    case Table::Admins: return s.admins.size();
    case Table::Users: return s.users.size();
    case Table::UserGroups: return s.userGroups.size();
    case Table::Networks: return s.networks.size();
    case Table::NetworkGroups: return s.networkGroups.size();
    case Table::ServiceNodes: return s.serviceNodes.size();
    case Table::Templates: break;
  }
  return s.templates.size();
}

// Whether the key of entry `i` of `table` is `key`, without copying it.
bool HasKey(const State& s, Table table, size_t i, const std::string& key) {
  switch (table) {
    case Table::Admins: return s.admins[i].username == key;
    case Table::Users: return s.users[i].username == key;
    case Table::UserGroups: return s.userGroups[i].name == key;
    case Table::Networks: return s.networks[i].id == key;
    case Table::NetworkGroups: return s.networkGroups[i].id == key;
    case Table::ServiceNodes: return std::to_string(i) == key;
    case Table::Templates: break;
  }
  return s.templates[i].data.audit_id() == key;
}

// The position of the entry with `key`, or the table's size when there is none. From the end:
// an entry just made is the last.
size_t Find(const State& s, Table table, const std::string& key) {
  const size_t size = SizeOf(s, table);
  // `i` is one above the position looked at, so the unsigned counter ends at 0 without wrapping.
  // For an empty table the loop does not run and the result is 0, its size.
  for (size_t i = size; i > 0; --i) {
    if (HasKey(s, table, i - 1, key)) return i - 1;
  }
  return size;
}

// Refuses a state in which two entries of a table have the same key, or whose audit records are
// not in the order of their ids.
MaybeError CheckKeys(const State& s) {
  for (const auto& t : kTables) {
    // Apply updates a row whose key exists, so of two entries with the same key only one would
    // survive in the database.
    std::map<std::string, size_t> seen;
    for (size_t i = 0; i < SizeOf(s, t.table); ++i) {
      const auto [it, added] = seen.emplace(KeyOf(s, t.table, i), i);
      if (!added) {
        return Error{std::string(t.name) + "[" + std::to_string(i) + "]: the same " +
                     (t.table == Table::Templates ? "id" : "name or id") + " as " + t.name + "[" +
                     std::to_string(it->second) + "]"};
      }
    }
  }
  // The history in the order of its records, each with an id of its own.
  std::uint64_t before = 0;
  // Starting from 0 rules out the id 0. Ids 1, 2, 5 pass, since gaps are allowed; 1, 3, 3 is
  // refused at audit[2].
  for (size_t i = 0; i < s.audit.size(); ++i) {
    if (s.audit[i].id <= before) {
      return Error{"audit[" + std::to_string(i) + "].id: expected a number above " +
                   std::to_string(before)};
    }
    before = s.audit[i].id;
  }
  return {};
}

}  // namespace

// The order counts: moving the journal uses the kept statements, so they are finalized after it,
// and before sqlite3_close, which refuses a connection with statements left.
StateStore::~StateStore() {
  // At a stop the journal's records move into the database; if they cannot, they stay in the
  // journal for the next start.
  if (journal_.enabled()) {
    if (const auto error = MoveJournal(); !error) journal_.Remove();
  }
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  // The last connection to close folds the log into the database and removes it.
  sqlite3_close(db_);
}

// To be called before any other use of the connection, since sqlite3_errmsg tells of the latest
// call only.
Error StateStore::Failure(const std::string& what) const {
  return Error{what + ": " + sqlite3_errmsg(db_)};
}

// Runs one or several statements whose rows are of no interest. The result is true when there is
// an error, so callers write !Exec(...) for success.
MaybeError StateStore::Exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
  std::string reason = message != nullptr ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  return Error{reason};
}

// Prepares each SQL text once and keeps the statement under that text until the store is
// destroyed. The same text gives the same statement, so one use must be ended with Finish or Step
// before the next begins. Null means that the text could not be prepared; this is not kept, so a
// later call tries again.
sqlite3_stmt* StateStore::Statement(const std::string& sql) {
  const auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
      SQLITE_OK) {
    return nullptr;
  }
  statements_[sql] = statement;
  return statement;
}

// ------------------------------------------------------------------------------------------------
// Reading

Result<State> StateStore::Read() {
  // Held for the whole read: the kept statements, counters_ and the journal's pending entries are
  // shared with Write.
  std::lock_guard lock(mu_);
  // The shape first: every table of ours with its columns.
  for (const Shape& shape : Shapes()) {
    sqlite3_stmt* info = Statement("SELECT name, type FROM pragma_table_info(?1)");
    if (info == nullptr) return Failure("cannot read the tables");
    Bind(info, 1, shape.name);
    std::vector<std::string> columns;
    int rc;
    while ((rc = sqlite3_step(info)) == SQLITE_ROW) {
      const auto* name = sqlite3_column_text(info, 0);
      const auto* type = sqlite3_column_text(info, 1);
      columns.push_back(std::string(name ? reinterpret_cast<const char*>(name) : "") + " " +
                        (type ? reinterpret_cast<const char*>(type) : ""));
    }
    Finish(info);
    // Rows end with SQLITE_DONE. Any other code is a failure, and without this check, here and in
    // the loops below, a table read halfway would pass for a whole one.
    if (rc != SQLITE_DONE) return Failure("cannot read the tables");
    if (columns.empty()) return Error{"the table " + shape.name + " is missing"};
    if (columns != shape.columns) {
      std::string have, want;
      for (const auto& c : columns) have += (have.empty() ? "" : ", ") + c;
      for (const auto& c : shape.columns) want += (want.empty() ? "" : ", ") + c;
      return Error{"the table " + shape.name + " has the columns (" + have + "), not (" + want +
                   ")"};
    }
  }

  State s;
  for (const auto& t : kTables) {
    sqlite3_stmt* rows =
        Statement(std::string("SELECT seq, key, data FROM ") + t.name + " ORDER BY seq");
    if (rows == nullptr) return Failure(std::string("cannot read the table ") + t.name);
    int rc;
    while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
      const std::string where =
          std::string(t.name) + " row " + std::to_string(sqlite3_column_int64(rows, 0));
      // The types are checked before the values are fetched, because sqlite3_column_text would
      // quietly turn a number into a text. seq needs no check: an INTEGER PRIMARY KEY holds only
      // integers.
      for (int column : {1, 2}) {
        if (sqlite3_column_type(rows, column) != SQLITE_TEXT) {
          const std::string what = std::string(column == 1 ? "key" : "data") +
                                   ": expected a text, not " +
                                   TypeName(sqlite3_column_type(rows, column));
          // After the message is built, since the reset ends the row whose type the message names.
          Finish(rows);
          return Error{where + "." + what};
        }
      }
      // Copied at once, as SQLite's pointer holds only until the next step or reset. The length
      // comes from SQLite, so a zero byte inside is kept.
      const std::string key(reinterpret_cast<const char*>(sqlite3_column_text(rows, 1)),
                            static_cast<size_t>(sqlite3_column_bytes(rows, 1)));
      const std::string data(reinterpret_cast<const char*>(sqlite3_column_text(rows, 2)),
                             static_cast<size_t>(sqlite3_column_bytes(rows, 2)));
      if (auto error = AddRow(s, t.table, data, where)) {
        Finish(rows);
        return *error;
      }
      const size_t index = SizeOf(s, t.table) - 1;
      // A later write finds its row by the key made from the entry, so a differing key would leave
      // this row stale and add a second one. For service nodes the keys must be "0", "1", "2" and
      // so on in the order of seq.
      if (KeyOf(s, t.table, index) != key) {
        Finish(rows);
        return Error{where + ": its key does not name its entry"};
      }
    }
    Finish(rows);
    if (rc != SQLITE_DONE) return Failure(std::string("cannot read the table ") + t.name);
  }

  sqlite3_stmt* sessions = Statement("SELECT token, admin FROM sessions");
  if (sessions == nullptr) return Failure("cannot read the sessions");
  int rc;
  while ((rc = sqlite3_step(sessions)) == SQLITE_ROW) {
    // SQLite allows null in a TEXT PRIMARY KEY, so the token is checked as well as the name.
    if (sqlite3_column_type(sessions, 0) != SQLITE_TEXT ||
        sqlite3_column_type(sessions, 1) != SQLITE_TEXT) {
      Finish(sessions);
      return Error{"sessions: expected texts only"};
    }
    s.sessions[reinterpret_cast<const char*>(sqlite3_column_text(sessions, 0))] =
        reinterpret_cast<const char*>(sqlite3_column_text(sessions, 1));
  }
  Finish(sessions);
  if (rc != SQLITE_DONE) return Failure("cannot read the sessions");

  sqlite3_stmt* audit = Statement(
      "SELECT id, time, username, user_type, operation, object, device, event_type, risk_level, "
      "ok, overview, detail FROM audit ORDER BY id");
  if (audit == nullptr) return Failure("cannot read the audit history");
  static const char* const kAuditColumns[] = {"id",         "time",   "username", "user_type",
                                              "operation",  "object", "device",   "event_type",
                                              "risk_level", "ok",     "overview", "detail"};
  while ((rc = sqlite3_step(audit)) == SQLITE_ROW) {
    for (int c = 0; c < 12; ++c) {
      // Columns 0, 1 and 9 (id, time, ok) are integers, the others texts.
      const int want = c < 2 || c == 9 ? SQLITE_INTEGER : SQLITE_TEXT;
      if (sqlite3_column_type(audit, c) != want) {
        const std::string where = "audit row " + std::to_string(sqlite3_column_int64(audit, 0)) +
                                  "." + kAuditColumns[c] + ": expected " + TypeName(want) +
                                  ", not " + TypeName(sqlite3_column_type(audit, c));
        Finish(audit);
        return Error{where};
      }
    }
    const auto text = [&](int c) {
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(audit, c)),
                         static_cast<size_t>(sqlite3_column_bytes(audit, c)));
    };
    const std::int64_t id = sqlite3_column_int64(audit, 0);
    // Checked while still signed: cast to unsigned, -1 would become 18446744073709551615.
    if (id < 1) {
      Finish(audit);
      return Error{"audit row " + std::to_string(id) + ".id: expected a number from 1"};
    }
    // The values fill AuditRecord in the order of its fields, which the SELECT follows. Two texts
    // swapped in either place would still compile.
    s.audit.push_back({static_cast<std::uint64_t>(id), sqlite3_column_int64(audit, 1), text(2),
                       text(3), text(4), text(5), text(6), text(7), text(8),
                       sqlite3_column_int64(audit, 9) != 0, text(10), text(11)});
  }
  Finish(audit);
  if (rc != SQLITE_DONE) return Failure("cannot read the audit history");

  // Collected first, so that the values can be looked up by name in any order. Names that are not
  // asked for are ignored.
  std::map<std::string, std::pair<int, std::string>> meta;
  sqlite3_stmt* values = Statement("SELECT name, value FROM meta");
  if (values == nullptr) return Failure("cannot read the table meta");
  while ((rc = sqlite3_step(values)) == SQLITE_ROW) {
    if (sqlite3_column_type(values, 0) != SQLITE_TEXT) continue;
    // Taken before sqlite3_column_text, which may convert the value. A counter is kept as its
    // digits, such as "113664", together with the type it was stored as.
    const int type = sqlite3_column_type(values, 1);
    const auto* value = sqlite3_column_text(values, 1);
    meta[reinterpret_cast<const char*>(sqlite3_column_text(values, 0))] = {
        type, value != nullptr ? reinterpret_cast<const char*>(value) : ""};
  }
  Finish(values);
  if (rc != SQLITE_DONE) return Failure("cannot read the table meta");
  const auto integer = [&](const char* name, std::uint64_t& out) -> MaybeError {
    const auto it = meta.find(name);
    if (it == meta.end()) return Error{std::string("meta.") + name + ": missing"};
    if (it->second.first != SQLITE_INTEGER) {
      return Error{std::string("meta.") + name + ": expected an integer, not " +
                   TypeName(it->second.first)};
    }
    // Does not throw: the value was stored as a 64-bit integer, so its digits fit a long long.
    const long long n = std::stoll(it->second.second);
    if (n < 0) return Error{std::string("meta.") + name + ": expected a number from 0"};
    out = static_cast<std::uint64_t>(n);
    return {};
  };
  const auto texts = [&](const char* name, std::vector<std::string>& out) -> MaybeError {
    const auto it = meta.find(name);
    if (it == meta.end()) return Error{std::string("meta.") + name + ": missing"};
    if (it->second.first != SQLITE_TEXT) {
      return Error{std::string("meta.") + name + ": expected a text, not " +
                   TypeName(it->second.first)};
    }
    auto list = TextsFromJson(it->second.second, std::string("meta.") + name);
    if (!list) return std::move(list).error();
    out = std::move(*list);
    return {};
  };
  for (int i = 0; i < 3; ++i) {
    if (auto error = integer(kCounters[i], *Counter(s, i))) return *error;
    // Remembers what the database holds, so that Prepare lists only the counters that have moved.
    counters_[i] = *Counter(s, i);
  }
  if (auto error = integer("next_audit", s.nextAudit)) return *error;
  // With what the journal holds and the database not yet (when a change was not written).
  std::set<std::uint64_t> dropped;
  for (const auto& entry : journal_.pending()) {
    // Entries not above the last id are in the table already: if it ends at 40, the entries 40 and
    // 41 add only 41. This keeps the history in the order of its ids.
    if (s.audit.empty() || entry.record.id > s.audit.back().id) s.audit.push_back(entry.record);
    dropped.insert(entry.dropped.begin(), entry.dropped.end());
  }
  // Done once all entries are in, as an entry may push out a record of the table or one of an
  // earlier entry.
  std::erase_if(s.audit, [&](const AuditRecord& r) { return dropped.contains(r.id); });
  // Apply does not write next_audit, so the stored value can lag behind the history. The newest
  // record corrects it: a stored 1 and a last id of 57 give 58.
  if (!s.audit.empty()) s.nextAudit = std::max(s.nextAudit, s.audit.back().id + 1);
  if (auto error = texts("encryption", s.encryption)) return *error;
  if (auto error = texts("last_batch", s.lastBatch)) return *error;
  return s;
}

// ------------------------------------------------------------------------------------------------
// Writing

bool StateStore::Step(sqlite3_stmt* statement) {
  // A null statement counts as a failed step, so Step(Statement(...)) needs no check in between.
  // Success is SQLITE_DONE alone, so this is for statements that give no rows.
  const int rc = statement != nullptr ? sqlite3_step(statement) : SQLITE_ERROR;
  if (statement != nullptr) Finish(statement);
  return rc == SQLITE_DONE;
}

// Stores `text` when it is given and `number` otherwise. What is bound decides the stored type,
// which Read insists on.
bool StateStore::PutMeta(const char* name, const std::string* text, std::int64_t number) {
  sqlite3_stmt* meta = Statement("INSERT OR REPLACE INTO meta (name, value) VALUES (?1, ?2)");
  if (meta == nullptr) return false;
  Bind(meta, 1, name);
  if (text != nullptr) {
    Bind(meta, 2, *text);
  } else {
    sqlite3_bind_int64(meta, 2, number);
  }
  return Step(meta);
}

// Copies out of the state all that the changes need, so Write works from the Transaction alone and
// does not look at a state that may have moved on.
Transaction StateStore::Prepare(const State& s, const Changes& changes) {
  Transaction t;
  for (const auto& [table, key] : changes.rows) {
    const size_t index = Find(s, table, key);
    // A key that is no longer in the state stays without data, which Apply takes as a deletion.
    // Changes therefore need not tell a new entry from a changed or removed one, but a renamed
    // entry has to be listed under its old key and its new one.
    t.rows.push_back({table, key, std::nullopt});
    if (index < SizeOf(s, table)) t.rows.back().data = RowJson(s, table, index);
  }
  for (const auto& token : changes.sessions) {
    const auto it = s.sessions.find(token);
    t.sessions.emplace_back(token, std::nullopt);
    if (it != s.sessions.end()) t.sessions.back().second = it->second;
  }
  if (changes.lastBatch) t.lastBatch = TextsJson(s.lastBatch);
  const std::uint64_t counters[] = {s.nextNetwork, s.nextNetworkGroup, s.nextTemplate};
  for (int i = 0; i < 3; ++i) {
    // If nextNetwork goes from 113664 to 113665 and the others stay, the list holds just (0,
    // 113665).
    if (counters[i] != counters_[i]) t.counters.emplace_back(i, counters[i]);
    counters_[i] = counters[i];
  }
  for (const AuditRecord* record : changes.added) t.added.push_back(*record);
  t.dropped = changes.dropped;
  return t;
}

// Runs inside a transaction that the caller has begun, and stops at the first failure. It neither
// commits nor rolls back: the caller hands the result to Commit.
bool StateStore::Apply(const Transaction& t) {
  for (const auto& row : t.rows) {
    const std::string name = NameOf(row.table);
    sqlite3_stmt* statement = nullptr;
    if (row.data) {
      // Updates in place instead of using INSERT OR REPLACE, which would delete the row and insert
      // it with a new seq, moving a changed entry to the end. The conflict clause relies on key
      // being UNIQUE.
      statement = Statement("INSERT INTO " + name +
                            " (key, data) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET data = "
                            "excluded.data");
      if (statement != nullptr) Bind(statement, 2, *row.data);
    } else {
      // Deleting a key that has no row succeeds, so an entry made and removed before it was ever
      // written is no error.
      statement = Statement("DELETE FROM " + name + " WHERE key = ?1");
    }
    if (statement != nullptr) Bind(statement, 1, row.key);
    if (!Step(statement)) return false;
  }
  for (const auto& [token, admin] : t.sessions) {
    sqlite3_stmt* statement = nullptr;
    if (admin) {
      statement = Statement("INSERT OR REPLACE INTO sessions (token, admin) VALUES (?1, ?2)");
      if (statement != nullptr) Bind(statement, 2, *admin);
    } else {
      statement = Statement("DELETE FROM sessions WHERE token = ?1");
    }
    if (statement != nullptr) Bind(statement, 1, token);
    if (!Step(statement)) return false;
  }
  if (t.lastBatch && !PutMeta("last_batch", &*t.lastBatch, 0)) return false;
  for (const auto& [i, value] : t.counters) {
    if (!PutMeta(kCounters[i], nullptr, static_cast<std::int64_t>(value))) return false;
  }
  for (const AuditRecord& record : t.added) {
    if (!AddAudit(record)) return false;
  }
  // After the additions, so that a record added and pushed out in the same transaction goes too.
  for (const std::uint64_t id : t.dropped) {
    sqlite3_stmt* drop = Statement("DELETE FROM audit WHERE id = ?1");
    if (drop != nullptr) sqlite3_bind_int64(drop, 1, static_cast<sqlite3_int64>(id));
    if (!Step(drop)) return false;
  }
  return true;
}

// `again` is for the journal's records, which may be in the table already if the journal was not
// cleared after a commit; those are skipped. Without it a repeated id fails, and the transaction
// with it.
bool StateStore::AddAudit(const AuditRecord& r, bool again) {
  sqlite3_stmt* add = Statement(
      std::string(again ? "INSERT OR IGNORE" : "INSERT") +
      " INTO audit (id, time, username, user_type, operation, object, device, event_type, "
      "risk_level, ok, overview, detail) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
      "?12)");
  if (add == nullptr) return false;
  sqlite3_bind_int64(add, 1, static_cast<sqlite3_int64>(r.id));
  sqlite3_bind_int64(add, 2, r.time);
  Bind(add, 3, r.username);
  Bind(add, 4, r.userType);
  Bind(add, 5, r.operation);
  Bind(add, 6, r.object);
  Bind(add, 7, r.device);
  Bind(add, 8, r.eventType);
  Bind(add, 9, r.riskLevel);
  sqlite3_bind_int(add, 10, r.ok ? 1 : 0);
  Bind(add, 11, r.overview);
  Bind(add, 12, r.detail);
  return Step(add);
}

// Ends the open transaction. `ok` tells whether its statements succeeded: if not, or if the commit
// fails, everything is rolled back and the error returned.
MaybeError StateStore::Commit(bool ok) {
  if (ok && Step(Statement("COMMIT"))) return {};
  // Fetched before the ROLLBACK, which would replace it.
  Error error{sqlite3_errmsg(db_)};
  // After some errors, such as a full disk, SQLite may roll back by itself. Autocommit is then on
  // again, and there is nothing left to roll back.
  if (sqlite3_get_autocommit(db_) == 0) (void)Step(Statement("ROLLBACK"));
  return error;
}

// The batch goes one of two ways, and succeeds or fails as a whole: audit records alone are
// appended to the journal, and anything else is written in one database transaction, after the
// records the journal still holds.
MaybeError StateStore::Write(const std::vector<const Transaction*>& batch) {
  std::lock_guard lock(mu_);
  // No ending signal waits for it: the sandbox stops cleanly after the calls in progress, and a
  // sudden end (kill -9) leaves the database and the journal as they were before the batch or
  // after it.
  bool records = journal_.enabled();
  // A journal line holds one record and the ids it pushed out. One transaction that changes the
  // state, or does not add exactly one record, sends the whole batch to the database.
  for (const Transaction* t : batch)
    records = records && !t->ChangesState() && t->added.size() == 1;
  if (records) {
    std::string lines;
    std::vector<AuditJournal::Entry> entries;
    for (const Transaction* t : batch) {
      entries.push_back({t->added.front(), t->dropped});
      lines += AuditJournal::Line(entries.back());
    }
    // Without room the batch goes to the database below, which takes in the pending records as
    // well and empties the journal.
    if (journal_.Room(lines.size())) {
      if (auto error = journal_.Append(lines, std::move(entries))) return error;
      // Once moved, the journal is short again; until then its records are safe where they are.
      if (journal_.Due()) (void)MoveJournal();
      return {};
    }
  }
  if (!Step(Statement("BEGIN IMMEDIATE"))) return Error{sqlite3_errmsg(db_)};
  // The journal's records are older than the batch's and go first. The batch may push one of them
  // out, and OpenJournal relies on the database never holding a newer record while an older one is
  // still only in the journal.
  bool ok = ApplyJournal();
  for (size_t i = 0; ok && i < batch.size(); ++i) ok = Apply(*batch[i]);
  if (auto error = Commit(ok)) return error;
  // Only after the commit: cleared earlier, the journal's records would be lost if the commit
  // failed.
  if (!journal_.pending().empty()) (void)journal_.Clear();
  return {};
}

// Needs an open transaction. It leaves the journal as it is, since the records may be cleared only
// once they are committed.
bool StateStore::ApplyJournal() {
  for (const auto& entry : journal_.pending()) {
    if (!AddAudit(entry.record, /*again=*/true)) return false;
    for (const std::uint64_t id : entry.dropped) {
      sqlite3_stmt* drop = Statement("DELETE FROM audit WHERE id = ?1");
      if (drop != nullptr) sqlite3_bind_int64(drop, 1, static_cast<sqlite3_int64>(id));
      if (!Step(drop)) return false;
    }
  }
  return true;
}

// Takes no lock of its own, as Write calls it with mu_ held.
MaybeError StateStore::MoveJournal() {
  if (journal_.pending().empty()) return {};
  if (!Step(Statement("BEGIN IMMEDIATE"))) return Error{sqlite3_errmsg(db_)};
  if (auto error = Commit(ApplyJournal())) return error;
  return journal_.Clear();
}

// Fills an empty database. CREATE TABLE fails where the table exists, so this cannot run twice on
// one file. Tables and rows go in one transaction, all or nothing.
MaybeError StateStore::WriteAll(const State& s) {
  std::lock_guard lock(mu_);
  const redidore::EndingSignalsDeferred deferred;
  if (auto error = CheckKeys(s)) return error;
  // Everything is listed as changed, so the code that writes a call's changes also fills a new
  // database.
  Changes all;
  for (const auto& t : kTables) {
    for (size_t i = 0; i < SizeOf(s, t.table); ++i)
      all.rows.emplace_back(t.table, KeyOf(s, t.table, i));
  }
  for (const auto& [token, admin] : s.sessions) all.sessions.push_back(token);
  all.lastBatch = true;
  // A value the counters do not reach in use, so Prepare finds all three changed and lists them.
  counters_[0] = counters_[1] = counters_[2] = std::numeric_limits<std::uint64_t>::max();
  const Transaction everything = Prepare(s, all);

  char applicationId[64];
  std::snprintf(applicationId, sizeof applicationId, "PRAGMA application_id = %d", kApplicationId);
  if (auto error = Exec(applicationId)) return error;
  if (auto error = Exec("BEGIN IMMEDIATE")) return error;
  bool ok = true;
  // After a failure && skips what follows, and Commit(false) takes back the tables already made.
  for (const Shape& shape : Shapes()) ok = ok && !Exec(shape.create.c_str());
  ok = ok && !Exec("PRAGMA user_version = 1");
  const std::string encryption = TextsJson(s.encryption);
  ok = ok && PutMeta("encryption", &encryption, 0) &&
       PutMeta("next_audit", nullptr, static_cast<std::int64_t>(s.nextAudit)) && Apply(everything);
  // Prepare was given no audit records, so `everything` has none; they are added straight from the
  // state, without a copy.
  for (size_t i = 0; ok && i < s.audit.size(); ++i) ok = AddAudit(s.audit[i]);
  return Commit(ok);
}

// ------------------------------------------------------------------------------------------------
// Opening

namespace {

// A pragma's value, or an error.
Result<std::string> Pragma(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
    return Error{sqlite3_errmsg(db)};
  }
  std::string value;
  const int rc = sqlite3_step(statement);
  // The first column of the first row, as a text even when it is a number. No row, or a null,
  // gives an empty text.
  if (rc == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(statement, 0);
    if (text != nullptr) value = reinterpret_cast<const char*>(text);
  }
  sqlite3_finalize(statement);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Error{sqlite3_errmsg(db)};
  return value;
}

}  // namespace

// Runs before Read, so that the state is read with the journal's records already in the table.
MaybeError StateStore::OpenJournal() {
  if (auto error = journal_.Open(path_ + AuditJournal::kSuffix)) return error;
  if (journal_.pending().empty()) return {};
  // Each transaction moves in every record journalled before its own, which are newer: what is
  // not newer than the newest record of the database was moved in already (and may have been
  // pushed out since).
  auto newest = Pragma(db_, "SELECT max(id) FROM audit");
  if (!newest) return newest.error();
  // With 57 as the newest id, the entries up to 57 are let go and those from 58 are moved. max(id)
  // of an empty table is null, so the text is empty and all entries are moved.
  if (!newest->empty()) journal_.Forget(std::stoull(*newest));
  return MoveJournal();
}

namespace {

// Refuses a database that is not a state database of the version this sandbox knows.
redidore::MaybeError Verify(sqlite3* db) {
  auto id = Pragma(db, "PRAGMA application_id");
  if (!id) return id.error();
  // A database that never set an application id has 0 and is refused here too.
  if (*id != std::to_string(kApplicationId)) {
    return Error{"an SQLite database of another program (application id " + *id + ")"};
  }
  auto version = Pragma(db, "PRAGMA user_version");
  if (!version) return version.error();
  if (*version != std::to_string(kVersion)) {
    return Error{"a state database of version " + *version +
                 ", which this sandbox does not know (it knows version " +
                 std::to_string(kVersion) + ")"};
  }
  return {};
}

// Opens the database at `path`, checked to be a state database, and reads it.
Result<StateStore::Opened> OpenDatabase(const std::string& path, const std::string& how) {
  const std::string unreadable = "cannot read the state file " + path + ": ";
  auto db = StoreAccess::OpenDb(path);
  if (!db) return Error{unreadable + db.error().message};
  // From here the store owns the connection and closes it on every return; *db is only borrowed
  // for the checks.
  std::unique_ptr<StateStore> store = StoreAccess::Make(path, *db);
  const auto failed = [&](const std::string& reason) {
    // The low byte of an extended code is the primary one, so all variants of busy count. The code
    // is that of the latest call on the connection, so this has to run before any other.
    if ((sqlite3_errcode(*db) & 0xff) == SQLITE_BUSY) {
      return Error{"cannot use the state file " + path + ": another process has it open"};
    }
    return Error{unreadable + reason};
  };
  // The exclusive lock first.
  if (sqlite3_exec(*db, "BEGIN IMMEDIATE; COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return failed(sqlite3_errmsg(*db));
  }
  if (auto error = Verify(*db)) return failed(error->message);
  auto journal = Pragma(*db, "PRAGMA journal_mode = WAL");
  if (!journal) return failed(journal.error().message);
  if (*journal != "wal") {
    return Error{unreadable + "cannot keep a write-ahead log (journal mode " + *journal + ")"};
  }
  // With a write-ahead log this syncs when the log is folded back, not at each commit. A power cut
  // may lose the latest commits but does not damage the database.
  if (auto sync = Pragma(*db, "PRAGMA synchronous = NORMAL"); !sync) {
    return failed(sync.error().message);
  }
  // The log is folded back into the database (with a flush) once it holds 4 MiB of pages, not
  // the default 1,000 pages: a flush every few thousand calls rather than every few hundred.
  if (auto size = Pragma(*db, "PRAGMA wal_autocheckpoint = 4096"); !size) {
    return failed(size.error().message);
  }
  if (auto error = StoreAccess::OpenJournal(*store)) return failed(error->message);
  auto state = store->Read();
  if (!state) return failed(state.error().message);
  return StateStore::Opened{std::move(store), std::move(*state), how};
}

// Makes a state database holding `state` at `path`: written whole under a name of its own
// beside it, then put in its place.
redidore::MaybeError CreateDatabase(const std::string& path, const State& state) {
  // Beside the state file, because rename works only within one file system. mkostemp replaces the
  // X's and creates the file, so the name is not one already in use.
  std::string temporary = path + ".new-XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0)
    return Error{"cannot create " + temporary + ": " +
                 SystemErrorText(errno, TextCase::kAsWritten)};
  // Only the empty file is wanted: SQLite opens it by name and takes it for an empty database.
  close(fd);
  const auto fail = [&](const std::string& reason) {
    RemoveDatabase(temporary);
    return Error{"cannot write the state file " + path + ": " + reason};
  };
  {
    // The store lives in this block only. Closing it folds the log into the file, so the rename
    // below moves a complete database and leaves no log under the old name.
    auto db = StoreAccess::OpenDb(temporary);
    if (!db) return fail(db.error().message);
    std::unique_ptr<StateStore> store = StoreAccess::Make(temporary, *db);
    // Every step synced: the file is whole before it takes the state file's name.
    // Pages of 1 KiB: a call's transaction writes a page or two of the log.
    for (const char* pragma :
         {"PRAGMA page_size = 1024", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL"}) {
      // The page size comes first, as it can no longer be changed once the database is in WAL
      // mode.
      if (auto set = Pragma(*db, pragma); !set) return fail(set.error().message);
    }
    if (auto error = StoreAccess::WriteAll(*store, state)) return fail(error->message);
  }
  // Takes the place of whatever is at `path` in one step, so a sudden end leaves the old file or
  // the new one, not a part of either.
  if (rename(temporary.c_str(), path.c_str()) != 0)
    return fail(SystemErrorText(errno, TextCase::kAsWritten));
  SyncFolder(path);
  return {};
}

}  // namespace

// There are three ways in: without a file a database is made from `seed`, a file with SQLite's
// header is opened, and any other is read as JSON and imported. `seed` plays no part in the last
// two.
Result<StateStore::Opened> StateStore::Open(const std::string& path, const State& seed) {
  const std::string unusable = "cannot use the state file " + path + ": ";
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return Error{unusable + SystemErrorText(errno, TextCase::kAsWritten)};
    if (auto error = CheckCompanions(path)) return *error;
    // A journal left by a database that is gone belongs to no database.
    unlink((path + AuditJournal::kSuffix).c_str());
    if (auto error = CreateDatabase(path, seed)) return *error;
    return OpenDatabase(path, "new");
  }
  if (S_ISLNK(info.st_mode))
    return Error{unusable + "it is a symbolic link, which is not followed"};
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return Error{unusable + SystemErrorText(errno, TextCase::kAsWritten)};
  char header[16] = {};
  ssize_t got = -1;
  // Asked again of the open file, so that the checks and the read concern the same file even if
  // the name has changed hands. What is not a regular file is not read, and CheckOwner refuses it.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) got = read(fd, header, sizeof header);
  close(fd);
  if (auto error = CheckOwner(path, info)) return *error;
  if (auto error = CheckCompanions(path)) return *error;
  if (got < 0)
    return Error{"cannot read the state file " + path + ": " +
                 SystemErrorText(errno, TextCase::kAsWritten)};
  // The 15 characters and the zero byte that ends the literal make up the 16 bytes compared. A
  // shorter file, an empty one included, goes on to the JSON reader.
  if (got == sizeof header && std::memcmp(header, "SQLite format 3", 16) == 0) {
    return OpenDatabase(path, "loaded");
  }

  // A JSON state file of an earlier version: imported, and kept beside the database.
  auto old = LoadJson(path);
  if (!old) {
    const std::string& reason = old.error().message;
    // An error at the first byte means the file is not JSON at all, so the message names both
    // forms it could have had. The comparison depends on the exact wording of the JSON reader's
    // error.
    return Error{"cannot read the state file " + path + ": " +
                 (reason == "not valid JSON (at byte 1)"
                      ? "neither a state database nor a JSON state file"
                      : reason)};
  }
  // WriteAll checks this too, but only after the second name has been made and the journal
  // removed; here a refusal leaves the folder untouched.
  if (auto error = CheckKeys(*old)) {
    return Error{"cannot read the state file " + path + ": " + error->message};
  }
  const std::string kept = path + kJsonSuffix;
  struct stat keptInfo;
  if (lstat(kept.c_str(), &keptInfo) == 0) {
    // Kept already by an import that did not finish.
    if (keptInfo.st_dev != info.st_dev || keptInfo.st_ino != info.st_ino) {
      return Error{"cannot import the JSON state file " + path + ": " + kept +
                   " is there already; move it away first"};
    }
  } else if (link(path.c_str(), kept.c_str()) != 0) {
    return Error{"cannot keep the JSON state file as " + kept + ": " +
                 SystemErrorText(errno, TextCase::kAsWritten)};
  }
  // OpenDatabase would otherwise move its records into the imported history.
  unlink((path + AuditJournal::kSuffix).c_str());
  // This puts the database in the place of the JSON file, whose contents live on under the second
  // name; hence the link comes first.
  if (auto error = CreateDatabase(path, *old)) return *error;
  return OpenDatabase(path, std::string("imported from the JSON state file, kept as ") + kept);
}

// Writes `state` into a database in memory, lets `change` alter it, and reads it with the version
// and content checks that a file gets.
Result<State> StateStore::ReadBack(const State& state,
                                   const std::function<void(sqlite3*)>& change) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    return Error{"cannot open a database in memory"};
  }
  // The store closes `db` on every return below. Its path stays unused, as no journal is opened
  // here.
  StateStore store("", db);
  if (auto error = store.WriteAll(state)) return *error;
  change(db);
  if (auto error = Verify(db)) return *error;
  return store.Read();
}

}  // namespace sandbox
