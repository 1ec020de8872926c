// A failed call's status message, as a hostile manager may word it.
#include <string>

#include "fuzz/fuzz.h"
#include "manager/cmd/call_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string message(reinterpret_cast<const char*>(data), size);
  const grpc::Status status(grpc::StatusCode::UNKNOWN, message);
  const std::string desc = redidore::GetGRPCErrorDesc(status);
  // The short text is never longer than the message it comes from, except that a JSON body's
  // errorMsg may be unescaped, which only makes it shorter.
  FUZZ_CHECK(desc.size() <= message.size());
  FUZZ_CHECK(redidore::FullErrorText(status).ends_with(message));
  return 0;
}
