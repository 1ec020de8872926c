#include "sandbox/port_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "utils/system_error.h"

namespace sandbox {

using redidore::SystemErrorText;
using redidore::TextCase;

namespace {

using redidore::Error;

// Why the lock file at `path` could not be opened, `err` being the system's reason.
Error Unusable(const std::string& path, int err) {
  const std::string what = "cannot use the port lock " + path + ": ";
  if (err == ELOOP) return Error{what + "it is a symbolic link, which is not followed"};
  std::string owner;
  struct stat info;
  if (err == EACCES && lstat(path.c_str(), &info) == 0 && info.st_uid != geteuid()) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    owner = " (it belongs to user " + std::to_string(info.st_uid) + ", mode " + mode + ")";
  }
  return Error{what + SystemErrorText(err, TextCase::kAsWritten) + owner};
}

// Whether `fd` is the file at `path` now: the same file, not one made after it was removed.
bool IsFileAt(int fd, const std::string& path) {
  struct stat held, named;
  return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

std::string PortLockPath() {
  // The inode of the namespace's handle names the namespace for as long as it lives. Without
  // /proc there is no telling namespaces apart: one name for all.
  struct stat handle;
  if (stat("/proc/self/ns/net", &handle) != 0) return "/tmp/redidore-fake-manager-7926.lock";
  return "/tmp/redidore-fake-manager-7926-net" + std::to_string(handle.st_ino) + ".lock";
}

PortLock::PortLock(PortLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

PortLock& PortLock::operator=(PortLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

void PortLock::Release() {
  if (fd_ < 0) return;
  // Removed while locked: a process waiting on this file finds it gone once it has the lock, and
  // takes the file at the path instead (see LockPort). Nothing but a holder removes it, so the
  // file at the path is this one unless someone removed it by hand.
  if (IsFileAt(fd_, path_)) (void)unlink(path_.c_str());
  close(fd_);
  fd_ = -1;
}

redidore::Result<PortLock> LockPort(bool wait) {
  const std::string path = PortLockPath();
  // flock needs no more than read access, so a lock file that another user left behind serves
  // as well as one's own; nothing is ever written to it. A link planted at its name is not
  // followed and a FIFO does not stall the open. The file is created only when it is missing:
  // in a sticky folder such as /tmp the system may refuse O_CREAT on another user's file, even
  // to root (fs.protected_regular).
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  for (;;) {
    int fd = open(path.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT) {
      fd = open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
      // Readable by every user whatever the umask, so that any of them can take the lock later.
      if (fd >= 0) (void)fchmod(fd, 0644);
      if (fd < 0 && errno == EEXIST) fd = open(path.c_str(), kFlags);  // made meanwhile
    }
    if (fd < 0) return Unusable(path, errno);
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      close(fd);
      return Error{"cannot use the port lock " + path + ": it is not a regular file"};
    }
    int locked;
    do {
      locked = flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      const int err = errno;
      close(fd);
      if (err == EWOULDBLOCK) {
        return Error{"port 7926 is taken: a test run or another sandbox holds " + path +
                     "; try again when it has finished"};
      }
      return Error{"cannot lock " + path + ": " + SystemErrorText(err, TextCase::kAsWritten)};
    }
    // The lock is the port's only while its file is still the one at the path: the holder this
    // process waited for removed it on release, and a file made after that may be held already.
    if (IsFileAt(fd, path)) return PortLock(fd, path);
    close(fd);
  }
}

}  // namespace sandbox
