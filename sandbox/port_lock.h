#pragma once

// The lock on port 7926, taken by whoever listens there for the client: the sandbox and the test
// and benchmark fakes of every build tree. A port belongs to a network namespace, so the lock
// does too: its file is named after the namespace of the process that takes it, and fakes in
// namespaces of their own never wait for each other.

#include <string>

#include "utils/error.h"

namespace sandbox {

// The lock file of this process's network namespace, e.g.
// /tmp/redidore-fake-manager-7926-net4026531840.lock.
std::string PortLockPath();

// The port lock, held for as long as the object lives (or until Release). Releasing it removes
// the lock file, so that none is left behind once nobody holds it.
class PortLock {
 public:
  PortLock() = default;
  PortLock(PortLock&& other) noexcept;
  PortLock& operator=(PortLock&& other) noexcept;
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;
  ~PortLock() { Release(); }

  bool held() const { return fd_ >= 0; }
  // Removes the lock file while still holding it, then lets it go. A file this user may not
  // remove (another user's, in a sticky folder such as /tmp) stays, and serves the next taker.
  void Release();

 private:
  friend redidore::Result<PortLock> LockPort(bool wait);
  PortLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_ = -1;
  std::string path_;
};

// Takes the lock. Any user can take a lock file that another one left behind. Fails, with the
// reason, when the lock file cannot be opened (a symbolic link, not a regular file, no right to
// read it) or, unless `wait`, when another process holds the lock ("port 7926 is taken: ...").
redidore::Result<PortLock> LockPort(bool wait);

}  // namespace sandbox
