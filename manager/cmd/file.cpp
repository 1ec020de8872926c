#include "manager/cmd/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "utils/ending_signals.h"
#include "utils/file.h"
#include "utils/system_error.h"

namespace redidore {
namespace {

// The most numbered names tried for a new file before giving up.
constexpr int kMaxNameTries = 1000;

Result<std::string> WorkingDirectory() {
  // Given a null buffer and size 0, the C library allocates the text with malloc to fit the path,
  // so it must be released with free.
  std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
  if (cwd == nullptr) return Error{OsError("getwd", ".", errno)};
  return std::string(cwd.get());
}

Result<std::string> PathInWorkingDirectory(std::string_view name,
                                           const FileWriteMessages& messages) {
  auto dir = WorkingDirectory();
  if (!dir) return WithCause(messages.noWorkingDirectory, dir.error().message);
  // At the root the prefix is dropped, so `a.txt` gives `/a.txt` and not `//a.txt`.
  return (*dir == "/" ? "" : *dir) + "/" + std::string(name);
}

// `name` with "_<n>" before its extension: "a.txt" -> "a_2.txt".
std::string Numbered(std::string_view name, int n) {
  const size_t dot = name.rfind('.');
  // A leading dot starts no extension: `.profile` becomes `.profile_2`. Only the last dot counts:
  // `a.tar.gz` becomes `a.tar_2.gz`.
  const size_t stem = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
  return std::string(name.substr(0, stem)) + "_" + std::to_string(n) +
         std::string(name.substr(stem));
}

// The process's file-creation mask, read without changing it where the system tells it.
mode_t CurrentUmask() {
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) {
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    }
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask);
  }
  // The umask call returns the old mask only while setting a new one, so the old one is put back
  // at once.
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

}  // namespace

Result<std::string> CreateFileInWorkingDirectory(std::string_view name, std::string_view bytes,
                                                 const FileWriteMessages& messages) {
  auto first = PathInWorkingDirectory(name, messages);
  if (!first) return first.error();
  const std::string folder = FolderOf(*first);
  std::string path = *first;
  const EndingSignalsDeferred deferred;
  int fd = -1;
  for (int n = 2;; ++n) {
    // O_EXCL: an existing name, a link included (dangling or not), is never opened.
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) break;
    if (errno != EEXIST || n > kMaxNameTries) {
      return WithCause(messages.notWritten, OsError("open", path, errno));
    }
    path = folder + (folder == "/" ? "" : "/") + Numbered(name, n);
  }
  int err = WriteAll(fd, bytes).error;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    unlink(path.c_str());
    return WithCause(messages.notWritten, OsError("write", path, err));
  }
  return path;
}

Result<std::string> ReplaceFileInWorkingDirectory(std::string_view name, std::string_view bytes,
                                                  const FileWriteMessages& messages) {
  auto path = PathInWorkingDirectory(name, messages);
  if (!path) return path.error();
  mode_t mode = 0644 & ~CurrentUmask();
  struct stat old {};
  if (lstat(path->c_str(), &old) == 0) {
    // lstat succeeded and so left no error in errno; EISDIR is supplied by hand.
    if (S_ISDIR(old.st_mode)) return WithCause(messages.notWritten, OsError("open", *path, EISDIR));
    if (!S_ISREG(old.st_mode)) {
      return WithCause(messages.notWritten, "open " + *path + ": not a regular file");
    }
    mode = old.st_mode & 07777;
  } else if (errno != ENOENT) {
    // Only ENOENT means a new file; after any other error it is unknown what stands at the name.
    return WithCause(messages.notWritten, OsError("open", *path, errno));
  }
  if (auto err = ReplaceOrRewriteFile(*path, bytes, mode)) {
    return WithCause(messages.notWritten, err->message);
  }
  return path;
}

}  // namespace redidore
