#pragma once

#include <string>
#include <string_view>

#include "manager/cmd/error.h"

namespace redidore {

// The process's current working directory ("getwd .: <reason>" when it cannot be determined).
Result<std::string> WorkingDirectory();

// Writes `bytes` unchanged to the file `name` in the working directory (created with mode 0644
// before the umask, or truncated), and returns the file's absolute path. A failed write or close
// is an error ("open <path>: <reason>", "write <path>: <reason>").
Result<std::string> WriteFileInWorkingDirectory(std::string_view name, std::string_view bytes);

}  // namespace redidore
