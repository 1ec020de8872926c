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

// Writes `bytes` unchanged to the file `name` in the working directory (created with mode 0644
// before the umask, or truncated), and returns the file's absolute path. A failed write or close
// is an error ("open <path>: <reason>", "write <path>: <reason>"), worded by `messages`.
Result<std::string> WriteFileInWorkingDirectory(std::string_view name, std::string_view bytes,
                                                const FileWriteMessages& messages = {});

}  // namespace redidore
