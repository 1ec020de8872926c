#include "utils/file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "utils/ending_signals.h"
#include "utils/system_error.h"

namespace redidore {
namespace {

// Makes a rename inside `folder` durable.
void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

Written WriteAll(int fd, std::string_view bytes) {
  Written done;
  while (done.bytes < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done.bytes, bytes.size() - done.bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      done.error = n == 0 ? EIO : errno;
      break;
    }
    done.bytes += static_cast<size_t>(n);
  }
  return done;
}

Result<std::string, ReadFailure> ReadRegularFile(const std::string& path, size_t limit) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return ReadFailure{ReadFailure::kOpen, errno};
  const auto fail = [fd](ReadFailure::Kind kind, int err = 0) {
    close(fd);
    return ReadFailure{kind, err};
  };
  struct stat info;
  if (fstat(fd, &info) != 0) return fail(ReadFailure::kRead, errno);
  if (S_ISDIR(info.st_mode)) return fail(ReadFailure::kDirectory);
  if (!S_ISREG(info.st_mode)) return fail(ReadFailure::kNotRegular);
  if (static_cast<std::uint64_t>(info.st_size) > limit) return fail(ReadFailure::kTooLarge);
  std::string text(static_cast<size_t>(info.st_size), '\0');
  size_t done = 0;
  for (;;) {
    // The file may grow while it is read.
    if (done == text.size()) text.resize(std::min(limit + 1, done + 4096));
    const ssize_t n = read(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(ReadFailure::kRead, errno);
    if (n == 0) break;
    done += static_cast<size_t>(n);
    if (done > limit) return fail(ReadFailure::kTooLarge);
  }
  close(fd);
  text.resize(done);
  return text;
}

std::string FolderOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // "/x/y" gives "/x", and "/x", whose only slash is at 0, gives "/" rather than an empty text.
  return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

MaybeError MakeFolders(const std::string& path, mode_t mode) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return Fail(OsError("mkdir", path, ENOTDIR));
  }
  // The recursion ends where the folder part gets no shorter: for "/" it is "/" again, and for "a"
  // it is ".".
  if (const std::string parent = FolderOf(path); parent.size() < path.size()) {
    if (auto err = MakeFolders(parent, mode)) return err;
  }
  if (mkdir(path.c_str(), mode) != 0) {
    const int err = errno;
    if (IsFolder(path)) return {};  // made meanwhile by someone else
    return Fail(OsError("mkdir", path, err));
  }
  return {};
}

Result<int> OpenRegularFile(const std::string& path, int flags, mode_t mode) {
  // O_NONBLOCK: opening a FIFO without a reader fails (ENXIO) instead of waiting for one.
  const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | flags, mode);
  struct stat info;
  // ELOOP is how O_NOFOLLOW reports a link at the name. A successful open is still checked,
  // because a device or a FIFO with a reader opens too.
  if (fd < 0 ? errno == ELOOP || errno == ENXIO : fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) close(fd);
    return Error{"open " + path + ": not a regular file"};
  }
  if (fd < 0) return Error{OsError("open", path, errno)};
  // O_NONBLOCK served only the open; later writes are to block as usual.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

namespace {

// ReplaceFile; `refused` tells whether the folder refused the temporary file for want of
// permission.
MaybeError Replace(const std::string& path, std::string_view bytes, mode_t mode, bool& refused) {
  const std::string folder = FolderOf(path);
  const size_t name = path.rfind('/') + 1;  // 0 without a slash
  std::string temp = path.substr(0, name) + "." + path.substr(name) + ".XXXXXX";  // hidden
  int err = 0;
  {
    const EndingSignalsDeferred deferred;
    // Created exclusively (O_EXCL) with mode 0600: nothing planted at the name is ever opened.
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
      refused = errno == EACCES || errno == EPERM;
      return Error{OsError("open", path, errno)};
    }
    if (fchmod(fd, mode) != 0) {
      err = errno;
    } else if (err = WriteAll(fd, bytes).error; err == 0 && fsync(fd) != 0) {
      err = errno;
    }
    if (close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) unlink(temp.c_str());
  }
  if (err != 0) return Error{OsError("write", path, err)};
  SyncFolder(folder);
  return {};
}

// Makes the open file `fd` hold room for `size` bytes before any of its bytes is overwritten, so
// that a file-size limit or a full disk fails a rewrite while the old bytes are all still there:
// a size past the limit is refused, and the file grows (its blocks taken on disk) to `size` first,
// taking back what it added if that fails. Returns 0 or an errno value.
int MakeRoom(int fd, size_t size) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size > limit.rlim_cur) {
    return EFBIG;  // a write past the limit fails even inside the old file
  }
  struct stat info;
  if (fstat(fd, &info) != 0) return errno;
  if (size == 0) return 0;
  const int err = posix_fallocate(fd, 0, static_cast<off_t>(size));
  if (err != 0) {
    // Whatever the growth added (where the system has no fallocate, zeros written) is cut off.
    [[maybe_unused]] const int cut = ftruncate(fd, info.st_size);
  }
  return err;
}

MaybeError RewriteInPlace(const std::string& path, std::string_view bytes) {
  const EndingSignalsDeferred deferred;
  auto fd = OpenRegularFile(path, 0);
  if (!fd) return fd.error();
  int err = MakeRoom(*fd, bytes.size());
  if (err == 0) err = WriteAll(*fd, bytes).error;
  if (err == 0 && (ftruncate(*fd, static_cast<off_t>(bytes.size())) != 0 || fsync(*fd) != 0)) {
    err = errno;
  }
  if (close(*fd) != 0 && err == 0) err = errno;
  if (err != 0) return Error{OsError("write", path, err)};
  return {};
}

}  // namespace

MaybeError ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode) {
  bool refused = false;
  return Replace(path, bytes, mode, refused);
}

MaybeError ReplaceOrRewriteFile(const std::string& path, std::string_view bytes, mode_t mode) {
  bool refused = false;
  MaybeError err = Replace(path, bytes, mode, refused);
  struct stat info;
  // lstat looks at the name itself, so a link to a regular file does not count as one and the
  // first error is returned.
  if (!err || !refused || lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return err;
  return RewriteInPlace(path, bytes);
}

}  // namespace redidore
