// The JSON state file of the earlier versions: read whole and bounded.

#include "sandbox/state.h"
#include "utils/file.h"
#include "utils/system_error.h"

namespace sandbox {

using redidore::Error;
using redidore::ReadFailure;
using redidore::Result;
using redidore::SystemErrorText;
using redidore::TextCase;

// Loads the state from a regular file of at most 64 MiB, read whole and handed to FromJson; a
// failed read comes back as an error that gives the reason.
Result<State> LoadJson(const std::string& path) {
  auto text = redidore::ReadRegularFile(path, 64 << 20);
  if (text) return FromJson(*text);
  switch (text.error().kind) {
    case ReadFailure::kDirectory:
    case ReadFailure::kNotRegular: return Error{"not a regular file"};
    case ReadFailure::kTooLarge: return Error{"larger than 64 MiB"};
    case ReadFailure::kOpen:
    case ReadFailure::kRead: break;
  }
  // Open and read failures end here and are worded from the system's error code.
  return Error{SystemErrorText(text.error().error, TextCase::kAsWritten)};
}

}  // namespace sandbox
