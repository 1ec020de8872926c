#include "sandbox/audit_history.h"

namespace sandbox {

namespace {

// The bytes a text takes in the state file at most: a control character is written as \u00XX, a
// byte that is not ASCII may become a three-byte replacement character.
size_t StoredText(const std::string& text) {
  size_t size = 0;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    size += b < 0x20 ? 6 : b >= 0x80 ? 3 : (c == '"' || c == '\\') ? 2 : 1;
  }
  return size;
}

}  // namespace

size_t AuditHistory::StoredSize(const AuditRecord& r) {
  // The field names, numbers and punctuation of a record take about this much.
  constexpr size_t kFrame = 200;
  return kFrame + StoredText(r.username) + StoredText(r.userType) + StoredText(r.operation) +
         StoredText(r.object) + StoredText(r.device) + StoredText(r.eventType) +
         StoredText(r.riskLevel) + StoredText(r.overview) + StoredText(r.detail);
}

bool AuditHistory::Anonymous(const AuditRecord& r) {
  return !r.ok && r.userType.empty() && r.device == kDevice;
}

void AuditHistory::Rank(const Share& share, const std::string& owner, bool in) {
  if (in) {
    byCount_.emplace(share.records.size(), owner);
    byBytes_.emplace(share.bytes, owner);
  } else {
    byCount_.erase({share.records.size(), owner});
    byBytes_.erase({share.bytes, owner});
  }
}

void AuditHistory::Drop(Share& share, std::vector<std::uint64_t>* dropped) {
  const auto oldest = share.records.front();
  if (dropped != nullptr) dropped->push_back(oldest->id);
  const size_t size = StoredSize(*oldest);
  share.records.pop_front();
  share.bytes -= size;
  if (&share != &anonymous_) {
    --count_;
    bytes_ -= size;
  }
  records_.erase(oldest);
}

void AuditHistory::Add(AuditRecord record, std::vector<std::uint64_t>* dropped) {
  const size_t size = StoredSize(record);
  const bool anonymous = Anonymous(record);
  const std::string owner = record.username;
  records_.push_back(std::move(record));
  const auto added = std::prev(records_.end());
  if (anonymous) {
    anonymous_.records.push_back(added);
    anonymous_.bytes += size;
    while (anonymous_.records.size() > limits_.anonymous) Drop(anonymous_, dropped);
    return;
  }
  Share& share = shares_[owner];
  Rank(share, owner, false);
  share.records.push_back(added);
  share.bytes += size;
  Rank(share, owner, true);
  ++count_;
  bytes_ += size;
  while (count_ > limits_.records || bytes_ > limits_.bytes) {
    // Whoever holds the most records (or bytes, past the byte bound) gives up its oldest.
    const auto& top = count_ > limits_.records ? *byCount_.rbegin() : *byBytes_.rbegin();
    const std::string name = top.second;
    Share& most = shares_[name];
    Rank(most, name, false);
    Drop(most, dropped);
    if (most.records.empty()) {
      shares_.erase(name);
    } else {
      Rank(most, name, true);
    }
  }
}

void AuditHistory::Assign(std::vector<AuditRecord> records) {
  records_.clear();
  shares_.clear();
  byCount_.clear();
  byBytes_.clear();
  count_ = bytes_ = 0;
  anonymous_ = {};
  for (auto& r : records) Add(std::move(r));
}

}  // namespace sandbox
