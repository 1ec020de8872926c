// The queue that writes the sandbox's transactions after the calls have let the state go: its
// order, its batches, and what a failed batch takes with it. Each test holds the first batch's
// write until the entries it needs are queued, so that the batches are the same on every run.

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sandbox/commit_queue.h"

namespace {

using sandbox::CommitQueue;
using sandbox::Transaction;
using Entry = std::shared_ptr<CommitQueue::Entry>;

// A transaction that adds the audit record `id`, and one that changes a user as well.
Transaction AReadsRecord(std::uint64_t id) {
  Transaction t;
  t.added.resize(1);
  t.added[0].id = id;
  return t;
}
Transaction AChange(std::uint64_t id) {
  Transaction t = AReadsRecord(id);
  t.rows.push_back({sandbox::Table::Users, "user" + std::to_string(id), "{}"});
  return t;
}

// A database whose first write waits until Release, and whose writes fail from FailFrom on.
class Database {
 public:
  redidore::MaybeError Write(const std::vector<const Transaction*>& batch) {
    std::vector<std::uint64_t> ids;
    for (const Transaction* t : batch) ids.push_back(t->added.front().id);
    std::unique_lock lock(mu_);
    batches_.push_back(ids);
    writing_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    if (during_ && ids.front() == duringBatch_) {
      lock.unlock();
      std::exchange(during_, nullptr)();
      lock.lock();
    }
    if (failFrom_ != 0 && ids.front() >= failFrom_) return redidore::Fail("disk full");
    return {};
  }
  void AwaitFirstWrite() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return writing_; });
  }
  void Release() {
    const std::lock_guard lock(mu_);
    released_ = true;
    changed_.notify_all();
  }
  void FailFrom(std::uint64_t id) {
    const std::lock_guard lock(mu_);
    failFrom_ = id;
  }
  // Runs `f` in the write of the batch that starts with record `id`, as a call that reads the
  // state being written.
  void During(std::uint64_t id, std::function<void()> f) {
    const std::lock_guard lock(mu_);
    duringBatch_ = id;
    during_ = std::move(f);
  }
  std::vector<std::vector<std::uint64_t>> Batches() {
    const std::lock_guard lock(mu_);
    return batches_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  bool writing_ = false, released_ = false;
  std::uint64_t failFrom_ = 0, duringBatch_ = 0;
  std::function<void()> during_;
  std::vector<std::vector<std::uint64_t>> batches_;
};

struct Queue {
  Database db;
  std::vector<std::string> lines;
  int undos = 0;
  CommitQueue queue{[this](const auto& batch) { return db.Write(batch); },
                    [this](std::vector<Entry>& failed) {
                      ++undos;
                      for (auto& entry : queue.TakeQueued()) failed.push_back(std::move(entry));
                    },
                    [this](const std::string& line) { lines.push_back(line); }};

  Entry Add(Transaction t) {
    const std::string line = "call " + std::to_string(t.added.front().id);
    return queue.Queue(std::move(t), line);
  }
  // Each entry awaited from a thread of its own, as the calls await theirs.
  void AwaitAll(const std::vector<Entry>& entries) {
    std::vector<std::thread> callers;
    for (const auto& entry : entries) callers.emplace_back([&, entry] { queue.Await(entry); });
    for (auto& caller : callers) caller.join();
  }
};

TEST(CommitQueueTest, WhatIsQueuedDuringAWriteGoesInTheNextBatchInItsOrder) {
  Queue q;
  const Entry first = q.Add(AReadsRecord(1));
  std::thread writer([&] { q.queue.Await(first); });
  q.db.AwaitFirstWrite();
  const std::vector<Entry> next = {q.Add(AChange(2)), q.Add(AReadsRecord(3)), q.Add(AChange(4))};
  q.db.Release();
  q.AwaitAll(next);
  writer.join();
  EXPECT_EQ(q.db.Batches(), (std::vector<std::vector<std::uint64_t>>{{1}, {2, 3, 4}}));
  EXPECT_EQ(q.lines, (std::vector<std::string>{"call 1", "call 2", "call 3", "call 4"}));
  for (const auto& entry : next) EXPECT_FALSE(entry->error);
  EXPECT_EQ(q.undos, 0);
  // A lone call writes its own at once.
  const Entry alone = q.Add(AReadsRecord(5));
  q.queue.Await(alone);
  EXPECT_EQ(q.db.Batches().back(), std::vector<std::uint64_t>{5});
}

// A change that cannot be written fails the calls written with it and every call queued before
// the state is put back (they may have read it); a call queued after that is written.
TEST(CommitQueueTest, AFailedChangeFailsWhatWasQueuedAfterItAndTheStateIsPutBack) {
  Queue q;
  q.db.FailFrom(2);
  const Entry first = q.Add(AReadsRecord(1));
  std::thread writer([&] { q.queue.Await(first); });
  q.db.AwaitFirstWrite();
  const Entry change = q.Add(AChange(2));
  const Entry read = q.Add(AReadsRecord(3));
  Entry readDuringTheWrite;
  q.db.During(2, [&] { readDuringTheWrite = q.Add(AReadsRecord(4)); });
  q.db.Release();
  q.AwaitAll({change, read});
  writer.join();
  ASSERT_NE(readDuringTheWrite, nullptr);
  q.queue.Await(readDuringTheWrite);
  EXPECT_EQ(q.undos, 1);
  for (const auto& entry : {change, read, readDuringTheWrite}) {
    EXPECT_EQ(entry->error, "disk full");
    EXPECT_TRUE(entry->undone);
  }
  EXPECT_FALSE(first->error);
  EXPECT_EQ(q.db.Batches(), (std::vector<std::vector<std::uint64_t>>{{1}, {2, 3}}));
  EXPECT_EQ(q.lines, (std::vector<std::string>{"call 1", "cannot save the state: disk full"}));

  q.db.FailFrom(0);
  const Entry after = q.Add(AChange(5));
  q.queue.Await(after);
  EXPECT_FALSE(after->error);
  EXPECT_EQ(q.lines.back(), "call 5");
}

// Records alone that cannot be written fail their calls only: the state is left as it is.
TEST(CommitQueueTest, AFailedBatchOfRecordsAlonePutsNothingBack) {
  Queue q;
  q.db.FailFrom(1);
  q.db.Release();
  const Entry read = q.Add(AReadsRecord(1));
  q.queue.Await(read);
  EXPECT_EQ(read->error, "disk full");
  EXPECT_FALSE(read->undone);
  EXPECT_EQ(q.undos, 0);
  q.db.FailFrom(0);
  const Entry next = q.Add(AReadsRecord(2));
  q.queue.Await(next);
  EXPECT_FALSE(next->error);
}

}  // namespace
