#include "sandbox/commit_queue.h"

#include <utility>

namespace sandbox {

std::shared_ptr<CommitQueue::Entry> CommitQueue::Queue(Transaction transaction, std::string line) {
  auto entry = std::make_shared<Entry>();
  entry->transaction = std::move(transaction);
  entry->line = std::move(line);
  const std::lock_guard lock(mu_);
  queued_.push_back(entry);
  return entry;
}

std::vector<std::shared_ptr<CommitQueue::Entry>> CommitQueue::TakeQueued() {
  const std::lock_guard lock(mu_);
  return std::exchange(queued_, {});
}

void CommitQueue::Await(const std::shared_ptr<Entry>& entry) {
  bool writer = false;
  {
    const std::lock_guard lock(mu_);
    // Written by a batch that is over (its writer marks it before it lets the writing go).
    if (entry->stage.load(std::memory_order_acquire) == kDone) return;
    writer = !writing_;
    writing_ = true;
  }
  if (!writer) {
    entry->stage.wait(kWaiting, std::memory_order_acquire);
    if (entry->stage.load(std::memory_order_acquire) == kDone) return;
  }
  // No one was writing, or the last writer handed the writing on to this entry's caller: the
  // entry is queued, and goes in this batch.
  WriteBatch();
}

void CommitQueue::WriteBatch() {
  std::vector<std::shared_ptr<Entry>> batch = TakeQueued();
  std::vector<const Transaction*> transactions;
  transactions.reserve(batch.size());
  for (const auto& entry : batch) transactions.push_back(&entry->transaction);
  auto error = write_(transactions);
  if (!error) {
    for (const auto& entry : batch) log_(entry->line);
  } else {
    log_("cannot save the state: " + error->message);
    bool changes = false;
    for (const auto& entry : batch) changes = changes || entry->transaction.ChangesState();
    // The calls queued after a change that was not written may rest on it: they fail with it,
    // and the state goes back to what the database holds. A batch of audit records alone
    // leaves the state as it is, its records kept in memory only.
    if (changes) undo_(batch);
    for (const auto& entry : batch) {
      entry->error = error->message;
      entry->undone = changes;
    }
  }
  for (const auto& entry : batch) Wake(*entry, kDone);
  std::shared_ptr<Entry> next;
  {
    const std::lock_guard lock(mu_);
    if (queued_.empty()) {
      writing_ = false;
    } else {
      next = queued_.front();
    }
  }
  if (next != nullptr) Wake(*next, kWriter);
}

void CommitQueue::Wake(Entry& entry, int stage) {
  entry.stage.store(stage, std::memory_order_release);
  entry.stage.notify_one();
}

}  // namespace sandbox
