#pragma once

// The state database: the sandbox's state in an SQLite file, one table per collection, written
// through row by row. The state lives in memory for the calls; each call writes the rows it
// changed and its audit record in one transaction before its reply leaves. The file is in
// write-ahead-log mode with synchronous=NORMAL: a committed transaction survives the end of the
// process (kill -9 included), a power loss may lose the last commits but never the database.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sandbox/audit_journal.h"
#include "sandbox/state.h"
#include "utils/error.h"

namespace sandbox {

// What one call changed, for the transaction that writes it: entries by table and key (an
// entry that is gone is deleted, one that is there is written whole), sessions by token, the
// last batch, the audit records the call (or calls) added and those they pushed out.
struct Changes {
  std::vector<std::pair<Table, std::string>> rows;
  std::vector<std::string> sessions;
  bool lastBatch = false;
  std::vector<const AuditRecord*> added;
  std::vector<std::uint64_t> dropped;
};

// A call's changes as the rows to write, taken from the state while the call still holds it:
// the transaction can then be written after the call has let the state go.
struct Transaction {
  struct Row {
    Table table;
    std::string key;
    std::optional<std::string> data;  // none: the entry is gone
  };
  std::vector<Row> rows;
  std::vector<std::pair<std::string, std::optional<std::string>>> sessions;  // token, admin
  std::optional<std::string> lastBatch;
  std::vector<std::pair<int, std::uint64_t>> counters;  // which counter, its value
  std::vector<AuditRecord> added;
  std::vector<std::uint64_t> dropped;

  // Whether it changes more than the audit history.
  bool ChangesState() const {
    return !rows.empty() || !sessions.empty() || lastBatch || !counters.empty();
  }
};

// The key of an entry in its table: the name or id that the calls find it by (a service node's
// position, as service nodes are neither added nor removed).
std::string KeyOf(const State& state, Table table, size_t index);

class StateStore {
 public:
  // What the database's own file beside the state file keeps of an imported JSON state file.
  static constexpr const char* kJsonSuffix = ".old-json";

  struct Opened;

  // Opens the state database at `path`: a new one holding `seed` when nothing is there, or
  // one imported from the JSON state file of an earlier version found there (the JSON is kept
  // as path + kJsonSuffix). Refuses, with one line naming what is wrong, a file (or its -wal
  // and -shm files) that belongs to another user or that its group or others may write, a file
  // that is neither a state database nor a JSON state file, and a database whose tables or
  // rows are not the sandbox's.
  static redidore::Result<Opened> Open(const std::string& path, const State& seed);

  ~StateStore();
  StateStore(const StateStore&) = delete;
  StateStore& operator=(const StateStore&) = delete;

  // For the fuzz target of the reader: `state` written to a database in memory, changed there by
  // `change`, and read back with the checks of Open.
  static redidore::Result<State> ReadBack(const State& state,
                                          const std::function<void(sqlite3*)>& change);

  // The whole state as the database holds it: at start, and to undo a change it did not take.
  redidore::Result<State> Read();

  // Takes what `changes` names from `state`, with the counters that moved since the last
  // transaction prepared: to be called in the order the changes are made, with the state held.
  Transaction Prepare(const State& state, const Changes& changes);
  // Writes `batch` in its order, all of it or, with the reason, nothing: a batch of audit
  // records alone (the calls that changed nothing) to the audit journal, any other in one
  // transaction with what the journal holds. Transactions prepared after a failed one are to be
  // dropped, and the state read again.
  redidore::MaybeError Write(const std::vector<const Transaction*>& batch);

 private:
  StateStore(std::string path, sqlite3* db) : path_(std::move(path)), db_(db) {}
  // The whole state into a database that has no tables yet, in one transaction.
  redidore::MaybeError WriteAll(const State& state);
  // Within a transaction: false when a statement failed (sqlite3_errmsg says why).
  bool Apply(const Transaction& transaction);
  // `again`: a journal's record, which the start's skipping of what was moved in already keeps
  // out of the database; one there all the same is left as it is rather than failing this and
  // every later transaction that moves the journal.
  bool AddAudit(const AuditRecord& record, bool again = false);
  // The audit journal: opened (and what it held moved in) at start, its entries applied within a
  // transaction, moved into the database in one.
  redidore::MaybeError OpenJournal();
  bool ApplyJournal();
  redidore::MaybeError MoveJournal();
  bool PutMeta(const char* name, const std::string* text, std::int64_t number);
  bool Step(sqlite3_stmt* statement);
  // Ends the transaction: commits it when `ok`, rolls it back otherwise or when the commit fails.
  redidore::MaybeError Commit(bool ok);
  redidore::MaybeError Exec(const char* sql);
  sqlite3_stmt* Statement(const std::string& sql);
  redidore::Error Failure(const std::string& what) const;

  std::string path_;
  sqlite3* db_;
  std::mutex mu_;
  std::map<std::string, sqlite3_stmt*> statements_;
  AuditJournal journal_;
  // The counters as last prepared (or read), with the state held.
  std::uint64_t counters_[3] = {0, 0, 0};

  friend struct StoreAccess;
};

struct StateStore::Opened {
  std::unique_ptr<StateStore> store;
  State state;
  // How the state was found: "new", "loaded", or what was imported.
  std::string how;
};

}  // namespace sandbox
