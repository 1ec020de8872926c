/*
 * Passes lines to a writer thread through queue_, guarded by mu_: Line waits on room_ and signals
 * wake_, Run does the reverse and writes with the lock released, and a failed write sets broken_,
 * after which lines are dropped.
 */
#include "sandbox/console.h"

#include <unistd.h>

#include <cerrno>

namespace sandbox {

// writer_ is declared last, so the thread starts when the other members are ready.
Console::Console(int fd, size_t queued) : fd_(fd), limit_(queued), writer_([this] { Run(); }) {}

Console::~Console() { Close(); }

void Console::Line(std::string_view line) {
  std::unique_lock lock(mu_);
  if (!writer_.joinable()) {
    // Closed: written at once, by the caller.
    if (!broken_) broken_ = !Write(std::string(line) + '\n');
    return;
  }
  // Tested before the line is added, so the queue can pass limit_ by up to one line.
  room_.wait(lock, [&] { return queue_.size() < limit_ || broken_; });
  if (broken_) return;
  queue_.append(line).push_back('\n');
  wake_.notify_one();
}

void Console::Close() {
  {
    std::lock_guard lock(mu_);
    if (!writer_.joinable()) return;
    closing_ = true;
    wake_.notify_one();
  }
  // Joined with mu_ released, as Run needs it to empty the queue.
  writer_.join();
}

void Console::Run() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [&] { return !queue_.empty() || closing_; });
    if (queue_.empty()) return;
    std::string out;
    out.swap(queue_);
    room_.notify_all();
    lock.unlock();
    const bool written = Write(out);
    lock.lock();
    if (!written) {
      // Nobody reads any more: what comes next has nowhere to go.
      broken_ = true;
      queue_.clear();
      room_.notify_all();
    }
  }
}

bool Console::Write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace sandbox
