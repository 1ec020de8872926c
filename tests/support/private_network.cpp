/*
 * Gives the calling process a network of its own by unsharing namespaces, mapping its user and
 * group if a user namespace was needed, and then switching on the loopback interface, which starts
 * out down.
 */
#include "tests/support/private_network.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "utils/system_error.h"

namespace testkit {

namespace {

// Reads errno, so it must come straight after the failed call.
std::string Failed(const std::string& what) {
  return what + ": " + redidore::SystemErrorText(errno, redidore::TextCase::kAsWritten);
}

bool WriteProcFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  // The text is buffered until here, so a refusal by the kernel shows only after closing.
  out.close();
  return out.good();
}

}  // namespace

std::optional<std::string> EnterPrivateNetwork() {
  // Read before unshare, since an unmapped ID reads as the overflow ID inside a new user
  // namespace.
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  // Root may lack the right to a network namespace alone (a container) and still get one
  // inside a user namespace.
  bool ownUsers = uid != 0;
  if (ownUsers || unshare(CLONE_NEWNET) != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return Failed("unshare");
    ownUsers = true;
  }
  if (ownUsers) {
    const std::string user = std::to_string(uid), group = std::to_string(gid);
    // Without privileges, gid_map is writable only once setgroups is denied. User 1000 writes
    // "1000 1000 1": inside ID, outside ID, length.
    if (!WriteProcFile("/proc/self/setgroups", "deny") ||
        !WriteProcFile("/proc/self/uid_map", user + " " + user + " 1") ||
        !WriteProcFile("/proc/self/gid_map", group + " " + group + " 1")) {
      return "cannot map the user and group into the new user namespace";
    }
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Failed("socket");
  ifreq loopback{};
  std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &loopback) == 0;
  if (up) {
    loopback.ifr_flags |= IFF_UP;
    up = ioctl(fd, SIOCSIFFLAGS, &loopback) == 0;
  }
  std::optional<std::string> error;
  // Built before close, which could change errno.
  if (!up) error = Failed("bringing the loopback interface up");
  close(fd);
  return error;
}

}  // namespace testkit
