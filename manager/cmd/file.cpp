#include "manager/cmd/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "utils/system_error.h"

namespace redidore {
namespace {

Result<std::string> WorkingDirectory() {
  std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
  if (cwd == nullptr) return Error{OsError("getwd", ".", errno)};
  return std::string(cwd.get());
}

// Creates or truncates the file at `path` and writes `bytes` to it.
MaybeError WriteFile(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Error{OsError("open", path, errno)};
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      close(fd);
      return Error{OsError("write", path, err)};
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (close(fd) != 0) return Error{OsError("close", path, errno)};
  return {};
}

}  // namespace

Result<std::string> WriteFileInWorkingDirectory(std::string_view name, std::string_view bytes,
                                                const FileWriteMessages& messages) {
  auto dir = WorkingDirectory();
  if (!dir) return WithCause(messages.noWorkingDirectory, dir.error().message);
  const std::string path = (*dir == "/" ? "" : *dir) + "/" + std::string(name);
  if (auto err = WriteFile(path, bytes)) return WithCause(messages.notWritten, err->message);
  return path;
}

}  // namespace redidore
