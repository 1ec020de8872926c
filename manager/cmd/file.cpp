#include "manager/cmd/file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "utils/system_error.h"

namespace redidore {
namespace {

// The most numbered names tried for a new file before giving up.
constexpr int kMaxNameTries = 1000;

Result<std::string> WorkingDirectory() {
  std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
  if (cwd == nullptr) return Error{OsError("getwd", ".", errno)};
  return std::string(cwd.get());
}

Result<std::string> PathInWorkingDirectory(std::string_view name,
                                           const FileWriteMessages& messages) {
  auto dir = WorkingDirectory();
  if (!dir) return WithCause(messages.noWorkingDirectory, dir.error().message);
  return (*dir == "/" ? "" : *dir) + "/" + std::string(name);
}

// Writes all of `bytes`; false with errno set when a write fails.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The signals that would end the process between creating a file and finishing or removing it;
// they wait until that is over. A write past the file-size limit then fails with EFBIG instead of
// ending the process.
class DeferEndingSignals {
 public:
  DeferEndingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  ~DeferEndingSignals() {
    // A write past the file-size limit failed with EFBIG and is reported as such: the signal it
    // raised does not end the process afterwards.
    sigset_t fileSize;
    sigemptyset(&fileSize);
    sigaddset(&fileSize, SIGXFSZ);
    const timespec now{};
    while (sigtimedwait(&fileSize, nullptr, &now) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  DeferEndingSignals(const DeferEndingSignals&) = delete;
  DeferEndingSignals& operator=(const DeferEndingSignals&) = delete;

 private:
  sigset_t saved_;
};

// Makes a rename inside `folder` durable.
void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// `name` with "_<n>" before its extension: "a.txt" -> "a_2.txt".
std::string Numbered(std::string_view name, int n) {
  const size_t dot = name.rfind('.');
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
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

}  // namespace

MaybeError ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode) {
  const std::string folder = FolderOf(path);
  std::string temp = path + ".XXXXXX";
  temp.insert(folder.size() + (folder == "/" ? 0 : 1), ".");  // hidden: ".<name>.XXXXXX"
  int err = 0;
  {
    const DeferEndingSignals deferred;
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Error{OsError("open", path, errno)};
    if (fchmod(fd, mode) != 0 || !WriteAll(fd, bytes) || fsync(fd) != 0) err = errno;
    if (close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) unlink(temp.c_str());
  }
  if (err != 0) return Error{OsError("write", path, err)};
  SyncFolder(folder);
  return {};
}

Result<std::string> CreateFileInWorkingDirectory(std::string_view name, std::string_view bytes,
                                                 const FileWriteMessages& messages) {
  auto first = PathInWorkingDirectory(name, messages);
  if (!first) return first.error();
  const std::string folder = FolderOf(*first);
  std::string path = *first;
  const DeferEndingSignals deferred;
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
  int err = 0;
  if (!WriteAll(fd, bytes)) err = errno;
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
    if (S_ISDIR(old.st_mode)) return WithCause(messages.notWritten, OsError("open", *path, EISDIR));
    if (!S_ISREG(old.st_mode)) {
      return WithCause(messages.notWritten, "open " + *path + ": not a regular file");
    }
    mode = old.st_mode & 07777;
  } else if (errno != ENOENT) {
    return WithCause(messages.notWritten, OsError("open", *path, errno));
  }
  if (auto err = ReplaceFile(*path, bytes, mode)) {
    return WithCause(messages.notWritten, err->message);
  }
  return path;
}

}  // namespace redidore
