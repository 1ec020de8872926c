#include "utils/random.h"

#include <sys/random.h>

#include <cerrno>
#include <vector>

#include "utils/system_error.h"

namespace redidore {

MaybeError RandomBytes(std::span<unsigned char> out) {
  size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Fail("cannot read the system's random source: " + SystemErrorText(errno));
    }
    filled += static_cast<size_t>(got);
  }
  return {};
}

Result<std::string> RandomText(size_t length, std::string_view alphabet) {
  if (alphabet.empty() || alphabet.size() > 256) return Error{"no alphabet to draw from"};
  // A byte past the last whole run of the alphabet would favour its first characters: such a
  // byte is drawn again.
  const unsigned limit = 256 - 256 % alphabet.size();
  std::string text;
  text.reserve(length);
  std::vector<unsigned char> bytes(length + 16);
  while (text.size() < length) {
    if (auto err = RandomBytes(bytes)) return *err;
    for (const unsigned char b : bytes) {
      if (b >= limit) continue;
      text += alphabet[b % alphabet.size()];
      if (text.size() == length) break;
    }
  }
  return text;
}

}  // namespace redidore
