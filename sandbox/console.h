#pragma once

// The sandbox's console: one line per call, written by a thread of its own so that a call never
// waits for a write (unless the reader is far behind). Lines wait in a bounded queue and go out
// as soon as the writer gets to them, many in one write under load; whatever is queued goes out
// before Close returns. A reader that goes away leaves the writes failing, not the calls.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace sandbox {

class Console {
 public:
  // Writes to the descriptor `fd`, with at most `queued` bytes waiting.
  explicit Console(int fd, size_t queued = 4 << 20);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Queues `line` and a newline; waits while the queue is full.
  void Line(std::string_view line);
  // Writes what is queued and stops the writer; later lines are written at once.
  void Close();

 private:
  void Run();
  // Writes all of `bytes`; false once a write failed (the reader went away).
  bool Write(const std::string& bytes);

  const int fd_;
  const size_t limit_;
  std::mutex mu_;
  std::condition_variable wake_, room_;
  std::string queue_;
  bool closing_ = false;
  bool broken_ = false;
  std::thread writer_;
};

}  // namespace sandbox
