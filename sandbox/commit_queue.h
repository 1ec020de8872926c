#pragma once

// The calls' transactions on their way to the state database, written in the order the calls
// queued them, which is the order they changed the state in. A call queues its transaction while
// it still holds the state, lets the state go, and waits for the transaction to be written
// before it replies: the next calls do not wait for the database, only for the state. The
// transactions queued while one batch is being written go together in the next batch, one
// database transaction; its writer is the first of their callers, so that a lone call writes its
// own at once and no thread is woken for it.
//
// A batch that cannot be written fails its calls and every call queued after them, whose state
// may rest on theirs: Undo then puts the state back as the database holds it before any other
// batch is written, so that no reply ever shows what the database does not hold.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sandbox/state_db.h"
#include "utils/error.h"

namespace sandbox {

class CommitQueue {
  // Where an entry stands: waiting, written (or failed), or its caller to write the next batch.
  static constexpr int kWaiting = 0, kDone = 1, kWriter = 2;

 public:
  // One call's transaction and what becomes of it.
  struct Entry {
    Transaction transaction;
    // The call's console line, shown once the transaction is written.
    std::string line;
    // Set when the call returns: why the transaction was not written, and whether the state
    // was put back as the database holds it (its audit record gone with it).
    std::optional<std::string> error;
    bool undone = false;
    std::atomic<int> stage{kWaiting};
  };

  // Writes a batch. Undo, given the entries that fail with the batch, puts the state back as the
  // database holds it; it must hold the state while it takes the entries still queued
  // (TakeQueued). Log shows a console line.
  using Write = std::function<redidore::MaybeError(const std::vector<const Transaction*>&)>;
  using Undo = std::function<void(std::vector<std::shared_ptr<Entry>>& failed)>;
  using Log = std::function<void(const std::string&)>;

  CommitQueue(Write write, Undo undo, Log log)
      : write_(std::move(write)), undo_(std::move(undo)), log_(std::move(log)) {}

  // Queues a call's transaction: with the state held, in the order the state changed.
  std::shared_ptr<Entry> Queue(Transaction transaction, std::string line);
  // Returns once the entry's transaction is written or failed, having written it (and those
  // queued with it) when no one else was writing.
  void Await(const std::shared_ptr<Entry>& entry);
  // For Undo: the entries queued and not yet taken for a batch.
  std::vector<std::shared_ptr<Entry>> TakeQueued();

 private:
  // Writes the queued entries as one batch, then hands the writing on to the caller of the
  // first entry queued meanwhile, if any.
  void WriteBatch();
  static void Wake(Entry& entry, int stage);

  Write write_;
  Undo undo_;
  Log log_;
  std::mutex mu_;
  std::vector<std::shared_ptr<Entry>> queued_;
  bool writing_ = false;  // a batch is being written, or its writer chosen
};

}  // namespace sandbox
