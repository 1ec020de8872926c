#pragma once

// The audit history the sandbox keeps: its records in the order they were made, bounded in
// records and bytes. Past a bound the oldest record of whoever holds the most goes, so that one
// admin's calls push out only that admin's own share; refused calls of callers who were not
// logged in have a small share of their own. Adding a record costs the same with a full history
// as with an empty one.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sandbox/state.h"

namespace sandbox {

// The device of every call served: the admin client.
inline constexpr const char* kDevice = "admin-cli";

class AuditHistory {
 public:
  using Records = std::list<AuditRecord>;

  struct Limits {
    // Records and stored bytes of the history (logged-in admins' calls, the seeded history).
    size_t records = 0;
    size_t bytes = 0;
    // Records of refused calls by callers who were not logged in.
    size_t anonymous = 0;
  };

  explicit AuditHistory(Limits limits) : limits_(limits) {}
  AuditHistory(const AuditHistory&) = delete;
  AuditHistory& operator=(const AuditHistory&) = delete;

  // Adds a record as the newest one, then drops what is past the limits, adding the ids of the
  // records dropped to `dropped` when given.
  void Add(AuditRecord record, std::vector<std::uint64_t>* dropped = nullptr);
  // Replaces the history by `records`, oldest first.
  void Assign(std::vector<AuditRecord> records);
  // The records, oldest first.
  const Records& records() const { return records_; }
  std::vector<AuditRecord> Copy() const { return {records_.begin(), records_.end()}; }

  // The bytes a record takes in the state file at most.
  static size_t StoredSize(const AuditRecord& r);
  // A record of a refused call by a caller who was not logged in (a failed login, a forged
  // token).
  static bool Anonymous(const AuditRecord& r);

 private:
  // The records one caller holds, oldest first.
  struct Share {
    std::deque<Records::iterator> records;
    size_t bytes = 0;
  };

  void Drop(Share& share, std::vector<std::uint64_t>* dropped);
  void Rank(const Share& share, const std::string& owner, bool in);

  Limits limits_;
  Records records_;
  // The history's records by caller name, and the callers ranked by records and by bytes held.
  std::map<std::string, Share> shares_;
  std::set<std::pair<size_t, std::string>> byCount_, byBytes_;
  size_t count_ = 0, bytes_ = 0;
  Share anonymous_;
};

}  // namespace sandbox
