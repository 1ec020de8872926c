// The token file's text, as a broken or planted file may hold it.
#include <string>

#include "fuzz/fuzz.h"
#include "manager/cmd/token.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto tokens = redidore::DecodeTokens(text);
  if (!tokens) {
    // The problem and its position, never the file's content: short and on one line.
    const std::string& message = tokens.error().message;
    FUZZ_CHECK(message.size() <= 200);
    FUZZ_CHECK(message.find('\n') == std::string::npos);
    return 0;
  }
  // What decodes encodes back to a file that decodes to the same tokens.
  auto again = redidore::DecodeTokens(redidore::EncodeTokens(*tokens));
  FUZZ_CHECK(again);
  FUZZ_CHECK(again->AccessToken == tokens->AccessToken);
  FUZZ_CHECK(again->RefreshToken == tokens->RefreshToken);
  return 0;
}
