#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "utils/error.h"

// The file toolbox of the client, the logging module and the sandbox manager.

namespace redidore {

// What WriteAll wrote: every byte, or fewer and the system's error number of the write that
// failed (EIO for a write that wrote nothing).
struct [[nodiscard]] Written {
  size_t bytes = 0;
  int error = 0;
};

// Writes all of `bytes` to `fd`, going on after interruptions.
Written WriteAll(int fd, std::string_view bytes);

// Why ReadRegularFile read nothing. Each caller words it its own way.
struct ReadFailure {
  enum Kind {
    kOpen,        // the file could not be opened (`error`: ENOENT when there is none)
    kRead,        // it was opened, but could not be read (`error`)
    kDirectory,   // a folder stands at the name
    kNotRegular,  // a FIFO, a device or a socket stands at the name
    kTooLarge,    // it holds more than the limit
  };
  Kind kind;
  int error = 0;  // the system's error number of kOpen and kRead
};

// The whole content of the regular file `path`, at most `limit` bytes. A FIFO or a device at the
// name is never waited on or read; a file that grows past the limit while it is read fails too.
Result<std::string, ReadFailure> ReadRegularFile(const std::string& path, size_t limit);

// The folder part of `path`: "." for a bare name, "/" for a name in the root.
std::string FolderOf(std::string_view path);

// Creates the folder `path` and each missing folder above it with the permission bits `mode`
// (less the umask). An existing folder, or a link to one, is taken as it is. Fails with
// "mkdir <name>: <reason>", <name> being the first one on the way that is not a folder ("not a
// directory") or that could not be created.
MaybeError MakeFolders(const std::string& path, mode_t mode);

// Opens the regular file `path` for writing, with `flags` added (O_APPEND, O_CREAT with `mode`
// for a new file), and returns its descriptor (blocking, close-on-exec). A link at the name,
// dangling or not, is neither followed nor created through, and a FIFO or a device there is
// never waited on: anything but a regular file fails with "open <path>: not a regular file",
// another failure with "open <path>: <reason>".
Result<int> OpenRegularFile(const std::string& path, int flags, mode_t mode = 0);

// Replaces the file at `path` atomically with `bytes`, with exactly the permission bits `mode`:
// the bytes go to a new temporary file of an unpredictable hidden name in the same folder
// (created exclusively, owner-only), flushed to disk, then renamed over `path`, and the rename is
// flushed too. Whatever is at `path` is replaced, never written through. Signals that would end
// the process wait until the temporary file is renamed or removed, so none is ever left behind
// (see EndingSignalsDeferred). Fails with "open <path>: <reason>" when the temporary file cannot
// be made, "write <path>: <reason>" otherwise.
MaybeError ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode);

// ReplaceFile, for a file in a folder that may refuse new files: where the folder does not let
// the temporary file be created (no permission there) but `path` is a regular file, that file is
// rewritten in place instead, the only way left: opened for writing without following a link or
// creating anything, grown to the new length first (room for every new byte taken on disk before
// an old one is overwritten), written, cut to the new length and flushed to disk. It then keeps
// its owner and permission bits. The file-size limit, or a full disk on a file system that
// overwrites in place, fails the rewrite with the old file whole; a write that fails for another
// reason midway (an I/O error) can leave it partly written. Every error names `path`.
MaybeError ReplaceOrRewriteFile(const std::string& path, std::string_view bytes, mode_t mode);

}  // namespace redidore
