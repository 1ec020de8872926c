// Standard input at a prompt: answers until the input ends.
#include <cstdio>
#include <string>

#include "fuzz/fuzz.h"
#include "manager/cmd/prompt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = freopen("/dev/null", "w", stdout) != nullptr;
  (void)quiet;
  std::string input(reinterpret_cast<const char*>(data), size);
  FILE* in = input.empty() ? fopen("/dev/null", "r") : fmemopen(input.data(), input.size(), "r");
  FUZZ_CHECK(in != nullptr);
  redidore::LineReader reader(in);
  for (int asked = 0; asked <= 1 + static_cast<int>(size); ++asked) {
    auto answer = reader.Ask("code? ", "cancelled");
    if (!answer) break;
    // An answer is trimmed and never holds a line break.
    FUZZ_CHECK(answer->find('\n') == std::string::npos);
  }
  fclose(in);
  return 0;
}
