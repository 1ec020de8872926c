#pragma once

#include <string>
#include <string_view>

#include "utils/error.h"

namespace redidore {

// How a command words the two ways writing a file in the working directory fails; "%v" stands
// for the system's error text.
struct FileWriteMessages {
  std::string_view noWorkingDirectory = "%v";  // the working directory cannot be determined
  std::string_view notWritten = "%v";          // the file cannot be created, written or closed
};

// Writes `bytes` unchanged to a new file in the working directory and returns its absolute
// path. Nothing is ever replaced: the file is created owner-only (0600 less the umask) as `name`
// or, when that name is taken by anything at all (a file, a folder, a link), as the first free
// one of `<stem>_2<ext>`, `<stem>_3<ext>`, ... (`user_batch_x.txt` -> `user_batch_x_2.txt`). A
// file that cannot be written whole is removed. Errors are worded by `messages`.
Result<std::string> CreateFileInWorkingDirectory(std::string_view name, std::string_view bytes,
                                                 const FileWriteMessages& messages = {});

// Writes `bytes` unchanged as the file `name` in the working directory, replacing the previous
// one, and returns its absolute path. A new file gets 0644 less the umask, a replaced one keeps
// its permission bits. Only a regular file is replaced: a link, a folder, a FIFO or a device at
// the name is refused and left alone. The bytes go to a temporary file that is then renamed over
// the old one, so a failed write leaves the previous file as it was; where the folder refuses a
// new file but the old one may be written, that one is rewritten in place (see
// ReplaceOrRewriteFile). Errors name the file and are worded by `messages`.
Result<std::string> ReplaceFileInWorkingDirectory(std::string_view name, std::string_view bytes,
                                                  const FileWriteMessages& messages = {});

}  // namespace redidore
