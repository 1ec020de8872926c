#pragma once

// The audit journal: the records of calls that change nothing but the history, appended to a
// file beside the state database (PATH-audit) in one write per batch of calls, so that such a
// call's record is kept before its reply at the cost of one write rather than of a database
// transaction. The records move into the database with the next transaction that goes there (a
// change's), once the journal holds kMoveRecords records or kMoveBytes bytes, and when the
// sandbox stops; a sandbox that starts moves in what a journal still holds. A write reaches the
// system before the reply leaves: a record survives the end of the process (kill -9 included).
// A power loss may cut the journal's last line short: that line is left out.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sandbox/state.h"
#include "utils/error.h"

namespace sandbox {

class AuditJournal {
 public:
  struct Entry {
    AuditRecord record;
    std::vector<std::uint64_t> dropped;  // the records it pushed out of the history
  };

  static constexpr const char* kSuffix = "-audit";
  static constexpr size_t kMoveRecords = 1024;
  static constexpr size_t kMoveBytes = 1 << 20;
  // A journal never grows past it: a batch that would make it larger goes to the database.
  static constexpr size_t kMaxBytes = 64 << 20;

  AuditJournal() = default;
  ~AuditJournal();
  AuditJournal(const AuditJournal&) = delete;
  AuditJournal& operator=(const AuditJournal&) = delete;

  // The entries of the journal `bytes`, refused with the line that is not one.
  static redidore::Result<std::vector<Entry>> Parse(const std::string& bytes);
  static std::string Line(const Entry& entry);

  // Takes the journal at `path`: reads what it holds into pending() and keeps it open for
  // appending. A missing journal is made, owner-only, by the first append.
  redidore::MaybeError Open(const std::string& path);
  bool enabled() const { return !path_.empty(); }
  // At a stop, once the pending entries are in the database: removes the journal.
  void Remove();

  // Appends `lines` (whole lines) and their entries in one write, or, with the reason, nothing.
  redidore::MaybeError Append(const std::string& lines, std::vector<Entry> entries);
  // Whether `bytes` more keep the journal within kMaxBytes, and whether it is time to move it.
  bool Room(size_t bytes) const { return size_ + bytes <= kMaxBytes; }
  bool Due() const { return pending_.size() >= kMoveRecords || size_ >= kMoveBytes; }
  // The entries not yet in the database, oldest first.
  const std::vector<Entry>& pending() const { return pending_; }
  // Forgets the pending entries of records up to `id`: in the database already (moved in by a
  // transaction after which the sandbox ended before it could empty the journal).
  void Forget(std::uint64_t id);
  // Once the pending entries are in the database: empties the journal.
  redidore::MaybeError Clear();

 private:
  std::string path_;
  int fd_ = -1;
  size_t size_ = 0;
  std::vector<Entry> pending_;
};

}  // namespace sandbox
