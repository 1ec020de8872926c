#include "manager/cmd/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace redidore {
namespace {

// "<op> <path>: <reason>", the reason in lower case as the system words it.
Error OsError(std::string_view op, const std::string& path, int err) {
  std::string reason = strerror(err);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
  return Error{std::string(op) + " " + path + ": " + reason};
}

Result<std::string> WorkingDirectory() {
  std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
  if (cwd == nullptr) return OsError("getwd", ".", errno);
  return std::string(cwd.get());
}

// Creates or truncates the file at `path` and writes `bytes` to it.
MaybeError WriteFile(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return OsError("open", path, errno);
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      close(fd);
      return OsError("write", path, err);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (close(fd) != 0) return OsError("close", path, errno);
  return {};
}

Error Worded(std::string_view format, const Error& err) {
  std::string text(format);
  if (const size_t pos = text.find("%v"); pos != std::string::npos) {
    text.replace(pos, 2, err.message);
  }
  return Error{std::move(text)};
}

}  // namespace

Result<std::string> WriteFileInWorkingDirectory(std::string_view name, std::string_view bytes,
                                                const FileWriteMessages& messages) {
  auto dir = WorkingDirectory();
  if (!dir) return Worded(messages.noWorkingDirectory, dir.error());
  const std::string path = (*dir == "/" ? "" : *dir) + "/" + std::string(name);
  if (auto err = WriteFile(path, bytes)) return Worded(messages.notWritten, *err);
  return path;
}

}  // namespace redidore
