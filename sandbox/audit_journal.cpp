/*
 * Keeps audit records in an append-only file, one line each, with a copy in pending_ of those the
 * database does not have yet. Open reads the file back through Parse and takes the descriptor;
 * Append writes first and adds to pending_ after; Forget, Clear and Remove let go of what the
 * database has taken. size_ is the length of the whole lines in the file, the point a failed
 * append is cut back to. The class takes no lock, so calls must not overlap.
 */
#include "sandbox/audit_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "utils/system_error.h"

namespace sandbox {

using redidore::Error;
using redidore::MaybeError;
using redidore::Result;
using redidore::SystemErrorText;
using redidore::TextCase;

namespace {

// Reads errno, so it has to run before close or ftruncate can change it.
Error SystemError(const std::string& what) {
  return Error{what + ": " + SystemErrorText(errno, TextCase::kAsWritten)};
}

}  // namespace

AuditJournal::~AuditJournal() {
  if (fd_ >= 0) close(fd_);
}

Result<std::vector<AuditJournal::Entry>> AuditJournal::Parse(const std::string& bytes) {
  std::vector<Entry> entries;
  size_t start = 0;
  // Only text ended by a newline is parsed: of "a\nb" the a is read and the b is left out without
  // an error.
  for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    Entry entry;
    const std::string where = "line " + std::to_string(entries.size() + 1);
    if (auto error =
            ReadJournalLine(bytes.substr(start, end - start), where, entry.record, entry.dropped)) {
      return *error;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string AuditJournal::Line(const Entry& entry) {
  return JournalLine(entry.record, entry.dropped) + '\n';
}

MaybeError AuditJournal::Open(const std::string& path) {
  const std::string what = "the audit journal " + path;
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  // A set path_ with fd_ still -1 means enabled but not made yet; Append makes the file.
  if (fd < 0 && errno == ENOENT) {
    path_ = path;
    return {};
  }
  if (fd < 0) return SystemError("cannot open " + what);
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return Error{"cannot open " + what + ": not a regular file"};
  }
  // Checked before the buffer is allocated, since the whole file is read into memory.
  if (static_cast<std::uint64_t>(info.st_size) > kMaxBytes) {
    close(fd);
    return Error{what + " is larger than 64 MiB"};
  }
  std::string bytes(static_cast<size_t>(info.st_size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const Error error = SystemError("cannot read " + what);
      close(fd);
      return error;
    }
    got += static_cast<size_t>(n);
  }
  // Parsed before the cut, so a journal refused for a bad line stays as it was on disk.
  auto entries = Parse(bytes);
  if (!entries) {
    close(fd);
    return Error{what + ": " + entries.error().message};
  }
  // A last line cut short (by a power loss) goes, or the next line would continue it.
  const size_t whole = bytes.rfind('\n') == std::string::npos ? 0 : bytes.rfind('\n') + 1;
  // With 3 bytes of whole lines in a 5-byte file the last 2 go, and appending starts at byte 3.
  if (whole < bytes.size() && ftruncate(fd, static_cast<off_t>(whole)) != 0) {
    const Error error = SystemError("cannot cut " + what);
    close(fd);
    return error;
  }
  path_ = path;
  fd_ = fd;
  size_ = whole;
  pending_ = std::move(*entries);
  return {};
}

MaybeError AuditJournal::Append(const std::string& lines, std::vector<Entry> entries) {
  if (fd_ < 0) {
    // Made here, never through something placed at its name meanwhile.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 0600);
    if (fd_ < 0) return SystemError("cannot make the audit journal " + path_);
  }
  size_t done = 0;
  while (done < lines.size()) {
    const ssize_t n = write(fd_, lines.data() + done, lines.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Error error = n < 0 ? SystemError("cannot write the audit journal " + path_)
                          : Error{"cannot write the audit journal " + path_};
      // What part of it was written goes again, so that the journal holds whole lines only.
      if (done > 0 && ftruncate(fd_, static_cast<off_t>(size_)) != 0) {
        // Then no line may follow it: the records go to the database from now on, and the next
        // start drops the line cut short.
        close(fd_);
        fd_ = -1;
        // An empty path_ makes enabled() false; pending_ keeps the entries written earlier.
        path_.clear();
      }
      return error;
    }
    done += static_cast<size_t>(n);
  }
  size_ += lines.size();
  for (auto& entry : entries) pending_.push_back(std::move(entry));
  return {};
}

// Changes memory only: the file and size_ stay as they are.
void AuditJournal::Forget(std::uint64_t id) {
  std::erase_if(pending_, [&](const Entry& entry) { return entry.record.id <= id; });
}

void AuditJournal::Remove() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
  unlink(path_.c_str());
}

MaybeError AuditJournal::Clear() {
  pending_.clear();
  // O_APPEND makes the next write land at the new end, byte 0, without a seek.
  if (fd_ >= 0 && ftruncate(fd_, 0) != 0) {
    return SystemError("cannot empty the audit journal " + path_);
  }
  size_ = 0;
  return {};
}

}  // namespace sandbox
