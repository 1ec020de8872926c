// The sandbox's state file, as a broken, old or planted file may hold it.
#include <string>

#include "fuzz/fuzz.h"
#include "sandbox/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto state = sandbox::FromJson(text);
  if (!state) {
    // The field and the problem, on one short line.
    const std::string& message = state.error().message;
    FUZZ_CHECK(!message.empty() && message.size() <= 300);
    FUZZ_CHECK(message.find('\n') == std::string::npos);
    return 0;
  }
  // What reads writes back to a document that reads to the same state.
  const std::string written = sandbox::ToJson(*state);
  auto again = sandbox::FromJson(written);
  FUZZ_CHECK(again);
  FUZZ_CHECK(sandbox::ToJson(*again) == written);
  return 0;
}
