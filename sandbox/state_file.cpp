// The JSON state file of the earlier versions: read whole and bounded.

#include "sandbox/state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace sandbox {

using redidore::Error;
using redidore::Result;

Result<State> LoadJson(const std::string& path) {
  constexpr size_t kLimit = 64 << 20;
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Error{std::strerror(errno)};
  const auto fail = [&](std::string reason) {
    close(fd);
    return Error{std::move(reason)};
  };
  struct stat info;
  if (fstat(fd, &info) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  if (static_cast<std::uint64_t>(info.st_size) > kLimit) return fail("larger than 64 MiB");
  std::string text(static_cast<size_t>(info.st_size), '\0');
  size_t done = 0;
  for (;;) {
    // The file may grow while it is read.
    if (done == text.size()) text.resize(std::min(kLimit + 1, done + 4096));
    const ssize_t n = read(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) break;
    done += static_cast<size_t>(n);
    if (done > kLimit) return fail("larger than 64 MiB");
  }
  close(fd);
  text.resize(done);
  return FromJson(text);
}

}  // namespace sandbox
