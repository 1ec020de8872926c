// Command lines: the input split at NUL bytes into words, parsed against a small tree with
// flags of every type.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "manager/cmd/command.h"

namespace {

// The flags below bind to these members by address, so the record must outlive the parse. The
// initial "x" lies outside the values "a" and "b" that the text flag lists.
struct Record {
  std::string name, text = "x";
  int32_t small = 1;
  int64_t big = 0;
  uint64_t page = 1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Whatever the commands print goes to /dev/null; being static, the redirect runs once per
  // process, not once per input.
  static const bool quiet = freopen("/dev/null", "w", stdout) != nullptr;
  (void)quiet;
  Record record;
  redidore::Command root("REDIDORE", "root");
  auto group = std::make_unique<redidore::Command>("group", "group");
  auto leaf = std::make_unique<redidore::Command>("leaf", "leaf");
  leaf->AddFlag(&record.name, "name", "n", "a name").Required();
  leaf->AddFlag(&record.text, "text", "t", "a text").Values({"a", "b"});
  leaf->AddFlag(&record.small, "small", "s", "an int32");
  leaf->AddFlag(&record.big, "big", "", "an int64");
  leaf->AddFlag(&record.page, "page", "p", "a page");
  // Succeeds without doing anything, so the leaf adds no error of its own to what Execute returns.
  leaf->run = [] { return redidore::MaybeError{}; };
  group->AddCommand(std::move(leaf));
  root.AddCommand(std::move(group));
  redidore::AddHelpCommand(root);

  // Starting with one empty word means even empty input yields a word, and each NUL opens another:
  // "a", NUL, NUL, "b" gives "a", "" and "b".
  std::vector<std::string> words(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back().push_back(static_cast<char>(data[i]));
    }
  }
  // Refused words are a normal outcome; only an error without text fails the check.
  if (auto err = redidore::Execute(root, words)) FUZZ_CHECK(!err->message.empty());
  return 0;
}
