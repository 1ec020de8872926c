// Table text made of a manager's values: any bytes, tabs and line breaks included.
#include <algorithm>
#include <string>

#include "fuzz/fuzz.h"
#include "manager/cmd/table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string table = redidore::FormatTable(text);
  // Layout adds only padding: the same lines, each at least as long, tabs turned into blanks.
  FUZZ_CHECK(std::count(table.begin(), table.end(), '\n') ==
             std::count(text.begin(), text.end(), '\n'));
  FUZZ_CHECK(std::count(table.begin(), table.end(), '\t') == 0);
  FUZZ_CHECK(table.size() >= text.size());
  return 0;
}
