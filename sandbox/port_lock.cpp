#include "sandbox/port_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sandbox {

std::string PortLockPath() {
  // The inode of the namespace's handle names the namespace for as long as it lives. Without
  // /proc there is no telling namespaces apart: one name for all.
  struct stat handle;
  if (stat("/proc/self/ns/net", &handle) != 0) return "/tmp/redidore-fake-manager-7926.lock";
  return "/tmp/redidore-fake-manager-7926-net" + std::to_string(handle.st_ino) + ".lock";
}

int LockPort(bool wait) {
  const int fd = open(PortLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  if (flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace sandbox
