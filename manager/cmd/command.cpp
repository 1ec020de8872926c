/*
 * Turns the words of a command line into a run of one command in a tree, and builds the help and
 * error texts for it. Execute passes over the words twice with the same FlagReader logic:
 * FindCommand first steps over flags to learn which command is named, then the found command's own
 * flags are parsed and stored through Flag::Set into the bound fields. Help, or the checks and the
 * run step, come last. Nothing here resets a flag or its field, so values and given marks stay in
 * the tree for a later Execute.
 */
#include "manager/cmd/command.h"

#include <algorithm>
#include <charconv>

#include "manager/cmd/output.h"
#include "utils/strings.h"

namespace redidore {

// ------------------------------------------------------------------------------------ flags

namespace {

// Leaves `value` untouched on failure, so a refused text keeps the field's default.
template <typename T>
MaybeError ParseInteger(std::string_view text, T& value) {
  // Tested ahead of the parse to give a clearer message: from_chars would refuse "-5" for an
  // unsigned type merely as malformed.
  if (std::is_unsigned_v<T> && !text.empty() && text[0] == '-') {
    return Fail("negative values are not allowed");
  }
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars does not accept a leading plus, so "+7" is parsed from the 7. A lone "+" leaves
  // nothing to parse and is refused below.
  if (begin != end && *begin == '+') ++begin;
  T parsed{};
  auto [ptr, ec] = std::from_chars(begin, end, parsed);
  if (ec == std::errc::result_out_of_range) return Fail("value out of range");
  if (ec != std::errc() || ptr != end || begin == end) return Fail("not a whole number");
  value = parsed;
  return {};
}

}  // namespace

MaybeError ParseFlagValue(std::string_view text, std::string& value) {
  value.assign(text);
  return {};
}
MaybeError ParseFlagValue(std::string_view text, int32_t& value) {
  return ParseInteger(text, value);
}
MaybeError ParseFlagValue(std::string_view text, int64_t& value) {
  return ParseInteger(text, value);
}
MaybeError ParseFlagValue(std::string_view text, uint64_t& value) {
  return ParseInteger(text, value);
}

std::string Flag::displayName() const {
  return shorthand_.empty() ? "--" + name_ : "-" + shorthand_ + ", --" + name_;
}

// Without a shorthand, six spaces stand in for "  -u, ", so the long names line up in one column.
std::string Flag::helpHead() const {
  return (shorthand_.empty() ? "      --" + name_ : "  -" + shorthand_ + ", --" + name_) + " " +
         type_;
}

// Defaults that say nothing are left out: the empty text for strings, 0 for numbers. A string flag
// whose default is the text "0" still shows it, because the two cases are told apart by type.
std::string Flag::helpUsage() const {
  if (quoteDefault_)
    return default_.empty() ? usage_ : usage_ + " (default " + QuoteControls(default_) + ")";
  return default_ == "0" ? usage_ : usage_ + " (default " + default_ + ")";
}

// A flag given twice keeps the last value, as each call overwrites the field.
MaybeError Flag::Set(std::string_view text) {
  if (auto err = parse_(text)) {
    return Fail("invalid argument " + QuoteControls(text) + " for " + QuoteControls(displayName()) +
                " flag: " + err->message);
  }
  // Set only after a successful parse; CheckRequired relies on this mark and not on the value, so
  // a default never satisfies a required flag.
  given_ = true;
  return {};
}

// ------------------------------------------------------------------------------------ commands

Command::Command(std::string use, std::string shortDesc, std::string longDesc)
    : use_(std::move(use)), short_(std::move(shortDesc)), long_(std::move(longDesc)) {}

// The child lives on the heap, so the returned reference and the parent pointers of its own
// children stay valid when children_ grows.
Command& Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

// `check` must hold a callable, since Execute calls it without testing it; `note` may be empty and
// is then skipped by Notes.
void Command::AddFlagGroup(std::function<MaybeError()> check, std::string note) {
  groupChecks_.push_back(std::move(check));
  groupNotes_.push_back(std::move(note));
}

std::string Command::Notes() const {
  std::string all = notes;
  for (const auto& note : groupNotes_) {
    if (note.empty()) continue;
    if (!all.empty()) all += "\n\n";
    all += note;
  }
  return all;
}

// Matches the exact spelling, and finds hidden commands too: hiding affects listings, not use.
Command* Command::Child(std::string_view use) const {
  for (const auto& child : children_) {
    if (child->use() == use) return child.get();
  }
  return nullptr;
}

// Looks at this command's own flags and not at its parent's; null when there is none.
Flag* Command::FindFlag(std::string_view name) const {
  for (const auto& flag : flags_) {
    if (flag->name() == name) return flag.get();
  }
  return nullptr;
}

Flag* Command::FindShorthand(char shorthand) const {
  for (const auto& flag : flags_) {
    // The size test keeps flags without a shorthand from being indexed.
    if (flag->shorthand().size() == 1 && flag->shorthand()[0] == shorthand) return flag.get();
  }
  return nullptr;
}

std::string Command::path() const {
  return parent_ == nullptr ? use_ : parent_->path() + " " + use_;
}

std::string Command::Help() const {
  std::string out = long_.empty() ? short_ : long_;
  out += "\n\nUsage:\n";
  out += "  " + path() + (run ? " [flags]\n" : " [command]\n");

  if (!children_.empty()) {
    // Sorts pointers, so children_ keeps the order in which the commands were added.
    std::vector<const Command*> sorted;
    for (const auto& child : children_) {
      if (!child->hidden) sorted.push_back(child.get());
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const Command* a, const Command* b) { return a->use() < b->use(); });
    // The column is at least 11 wide and never narrower than the longest name, so the subtraction
    // below cannot wrap. With 11, "help" is followed by 11 - 4 + 1 = 8 spaces.
    size_t pad = 11;
    for (const Command* child : sorted) pad = std::max(pad, child->use().size());
    out += "\nAvailable Commands:\n";
    for (const Command* child : sorted) {
      out += "  " + child->use() + std::string(pad - child->use().size() + 1, ' ') +
             child->shortDesc() + "\n";
    }
  }

  // One line per flag, sorted by name, the usage texts aligned in one column.
  struct Line {
    std::string name, head, usage;
  };
  std::vector<Line> lines;
  // Help is handled by FlagReader and is not in flags_, so its line is added by hand before
  // sorting.
  lines.push_back({"help", "  -h, --help", "help for " + use_});
  for (const auto& flag : flags_)
    lines.push_back({flag->name(), flag->helpHead(), flag->helpUsage()});
  std::sort(lines.begin(), lines.end(),
            [](const Line& a, const Line& b) { return a.name < b.name; });
  size_t width = 0;
  for (const Line& line : lines) width = std::max(width, line.head.size());
  out += "\nFlags:\n";
  for (const Line& line : lines) {
    // With a widest head of 16 characters, the 12 of "  -h, --help" get 16 - 12 + 3 = 7 spaces.
    out += line.head + std::string(width - line.head.size() + 3, ' ') + line.usage + "\n";
  }
  if (!children_.empty()) {
    out += "\nUse \"" + path() + " [command] --help\" for more information about a command.\n";
  }
  return out;
}

// The run step keeps a reference to `root` and a pointer to the help command itself, so `root`
// must stay at its address for as long as the command can run.
void AddHelpCommand(Command& root) {
  auto help = std::make_unique<Command>(
      "help", "Help about any command",
      "Help provides help for any command in the application.\nSimply type " + root.path() +
          " help [path to command] for full details.");
  Command* self = help.get();
  help->run = [&root, self]() -> MaybeError {
    const Command* target = &root;
    for (const auto& word : self->args()) {
      const Command* next = target->Child(word);
      if (next == nullptr) {
        // Only a bad first word is reported. After at least one match, the walk stops at the
        // unknown word and shows the help of the deepest command reached.
        if (target == &root) {
          std::string words;
          for (const auto& w : self->args()) words += (words.empty() ? "" : " ") + w;
          Print("Unknown help topic [`" + words + "`]\n" + root.Help());
          return {};
        }
        break;
      }
      target = next;
    }
    Print(target->Help());
    return {};
  };
  root.AddCommand(std::move(help));
}

// ------------------------------------------------------------------------------------ parsing

namespace {

// Counts the insertions, deletions and replacements that turn `a` into `b`, ignoring letter case.
// One row of the table is kept and updated in place; a swap of neighbours costs two, so "lsit" is
// 2 away from "list".
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous row's value at j - 1, which the update of row[j - 1] has already
    // overwritten.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const bool same = EqualFold(a.substr(i - 1, 1), b.substr(j - 1, 1));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

bool StartsWithFold(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualFold(text.substr(0, prefix.size()), prefix);
}

Error UnknownCommand(const Command& root, const std::string& word) {
  std::string message =
      "unknown command " + QuoteControls(word) + " for " + QuoteControls(root.path());
  std::vector<std::string> close;
  for (const auto& child : root.children()) {
    const std::string& name = child->use();
    if (child->hidden) continue;
    // The prefix test catches abbreviations that are too far by distance: "ad" is 3 edits from
    // "admin" but still suggests it.
    if (EditDistance(word, name) <= 2 || StartsWithFold(name, word)) close.push_back(name);
  }
  std::sort(close.begin(), close.end());
  if (!close.empty()) {
    message += "\n\nDid you mean this?\n";
    for (const auto& name : close) message += "\t" + name + "\n";
  }
  return Error{message};
}

// "-x", "--name", "--name=v"; a lone "-" is an ordinary word and "--" ends the flags.
bool IsFlagWord(std::string_view word) { return word.size() > 1 && word[0] == '-' && word != "--"; }

// The boolean texts a switch accepts after "=".
std::optional<bool> ParseBool(std::string_view text) {
  for (std::string_view yes : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (text == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (text == no) return false;
  }
  return std::nullopt;
}

// Reads the flags of one command. The same reading serves two purposes: finding the command
// (`apply` off: flags are only stepped over, and an unknown flag without an inline value is
// taken to have its value in the next word), and parsing the found command's flags (`apply` on:
// values are stored, and an unknown flag is an error).
class FlagReader {
 public:
  FlagReader(Command& command, bool apply) : command_(command), apply_(apply) {}

  bool help() const { return help_; }

  // The values of secret flags read so far, their word numbers counted in the words given to
  // Read.
  const std::vector<SecretValue>& secrets() const { return secrets_; }

  // Reads the flag word words[i] and its value; returns how many words it took (1 or 2).
  Result<size_t> Read(const std::vector<std::string>& words, size_t i) {
    index_ = i;
    const std::string_view word = words[i];
    // Store subtracts this pointer from a value's start to get its offset, so values must remain
    // views into the same word.
    word_ = word.data();
    const bool hasNext = i + 1 < words.size();
    const std::string_view next = hasNext ? std::string_view(words[i + 1]) : "";
    if (word.starts_with("--")) return ReadLong(word, hasNext, next);
    return ReadShorthands(word, hasNext, next);
  }

 private:
  Result<size_t> ReadLong(std::string_view word, bool hasNext, std::string_view next) {
    const std::string_view body = word.substr(2);
    // "---x" and "--=x" name no flag. The search pass steps over them and leaves the error to the
    // parsing pass.
    if (body.starts_with('-') || body.starts_with('=')) {
      if (!apply_) return size_t{1};
      return Error{"bad flag syntax: " + std::string(word)};
    }
    // The first "=" splits, so "--name=a=b" has the value "a=b".
    const size_t eq = body.find('=');
    const std::string_view name = body.substr(0, eq);
    const bool inlineValue = eq != std::string_view::npos;
    const std::string_view value = inlineValue ? body.substr(eq + 1) : std::string_view();
    Flag* flag = command_.FindFlag(name);
    // Looked up after the command's own flags, so a declared "help" flag would win.
    if (flag == nullptr && name == "help") {
      if (auto err = SetHelp(inlineValue ? std::optional(value) : std::nullopt)) return *err;
      return size_t{1};
    }
    if (flag == nullptr) {
      // In "--page 2 admin" the root may not know --page; taking "2" as its value lets the search
      // go on to "admin".
      if (!apply_) return size_t{inlineValue || !hasNext ? 1u : 2u};
      return Error{"unknown flag: --" + std::string(name)};
    }
    if (inlineValue) return Store(*flag, value, 1);
    if (!hasNext) return Error{"flag needs an argument: " + std::string(word)};
    // The next word is taken whatever it looks like, a leading "-" or a bare "--" included.
    return Store(*flag, next, 2);
  }

  // "-n v", "-nv", "-n=v"; a help shorthand may come first ("-hn v").
  Result<size_t> ReadShorthands(std::string_view word, bool hasNext, std::string_view next) {
    // Only help shorthands move the loop on; any other letter returns. "-hn v" notes the help,
    // then reads n with "v" and returns 2.
    for (std::string_view rest = word.substr(1); !rest.empty();) {
      const char c = rest[0];
      Flag* flag = command_.FindShorthand(c);
      const bool inlineValue = rest.size() > 1 && rest[1] == '=';
      if (flag == nullptr && c == 'h') {
        if (auto err = SetHelp(inlineValue ? std::optional(rest.substr(2)) : std::nullopt)) {
          return *err;
        }
        if (inlineValue) return size_t{1};
        rest.remove_prefix(1);
        continue;
      }
      if (flag == nullptr) {
        if (!apply_) return size_t{rest.size() > 1 || !hasNext ? 1u : 2u};
        return Error{"unknown shorthand flag: '" + std::string(1, c) + "' in -" +
                     std::string(rest)};
      }
      // One "=" is dropped as a separator, so "-n==v" gives "=v".
      if (inlineValue) return Store(*flag, rest.substr(2), 1);
      if (rest.size() > 1) return Store(*flag, rest.substr(1), 1);
      if (!hasNext) {
        return Error{"flag needs an argument: '" + std::string(1, c) + "' in -" +
                     std::string(rest)};
      }
      return Store(*flag, next, 2);
    }
    // Reached when the word held nothing but help shorthands, as in "-h".
    return size_t{1};
  }

  // `value` is part of the flag word, or the whole next word when `used` is 2.
  Result<size_t> Store(Flag& flag, std::string_view value, size_t used) {
    // The search pass needs just the word count, so nothing is stored or recorded there.
    if (apply_) {
      if (auto err = flag.Set(value)) return *err;
      // For "--password=abc" this records offset 11 and size 3 in the flag word; for "--password
      // abc", offset 0 in the word after it. An empty value has nothing to mask.
      if (flag.secret() && !value.empty()) {
        secrets_.push_back(
            used == 2
                ? SecretValue{index_ + 1, 0, value.size()}
                : SecretValue{index_, static_cast<size_t>(value.data() - word_), value.size()});
      }
    }
    return used;
  }

  // No value means on. Once on, help stays on: a later "--help=false" does not undo "-h".
  MaybeError SetHelp(std::optional<std::string_view> value) {
    const std::optional<bool> on = value ? ParseBool(*value) : true;
    if (!on && apply_) {
      return Fail("invalid argument " + QuoteControls(*value) +
                  " for \"-h, --help\" flag: not a boolean");
    }
    help_ = help_ || on.value_or(false);
    return {};
  }

  Command& command_;
  const bool apply_;
  bool help_ = false;
  size_t index_ = 0;
  const char* word_ = nullptr;
  std::vector<SecretValue> secrets_;
};

// The command a command line names: walks down the tree over the words that are neither flags
// nor flag values, each level with its own flags, and stops at the first word that names no
// sub-command. `rest` gets every word but the command path, in order.
// `from` gets, for each word of `rest`, its place in `args`.
Result<Command*> FindCommand(Command& root, const std::vector<std::string>& args,
                             std::vector<std::string>& rest, std::vector<size_t>& from) {
  Command* command = &root;
  bool walking = true;
  const auto keep = [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      rest.push_back(args[k]);
      from.push_back(k);
    }
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") {
      // The "--" itself is kept too, so that Execute sees where the flags end.
      keep(i, args.size());
      break;
    }
    if (IsFlagWord(word)) {
      // Read with the flags of the command reached so far, so how many words a flag takes can
      // depend on where it stands.
      auto used = FlagReader(*command, false).Read(args, i);
      if (!used) return used.error();
      keep(i, i + *used);
      // The loop adds the remaining one.
      i += *used - 1;
      continue;
    }
    if (walking) {
      if (Command* child = command->Child(word)) {
        command = child;
        continue;
      }
      // From the first word that names no sub-command on, later words are plain arguments even if
      // they match a command's name.
      walking = false;
    }
    keep(i, i + 1);
  }
  return command;
}

MaybeError CheckRequired(const Command& command) {
  std::vector<std::string> missing;
  for (const auto& flag : command.flags()) {
    if (flag->required() && !flag->given()) missing.push_back(flag->name());
  }
  if (missing.empty()) return {};
  std::sort(missing.begin(), missing.end());
  std::string names;
  for (const auto& name : missing) names += (names.empty() ? "\"" : ", \"") + name + "\"";
  return Fail("required flag(s) " + names + " not set");
}

}  // namespace

MaybeError Execute(Command& root, const std::vector<std::string>& args,
                   const std::function<void(const SecretValue&)>& hide) {
  std::vector<std::string> words;
  std::vector<size_t> from;
  auto found = FindCommand(root, args, words, from);
  if (!found) return found.error();
  Command& command = **found;

  // The found command's flags, wherever they stand; everything else is left over.
  FlagReader reader(command, true);
  std::vector<std::string> leftovers;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--") {
      leftovers.insert(leftovers.end(), words.begin() + static_cast<ptrdiff_t>(i + 1), words.end());
      break;
    }
    if (!IsFlagWord(words[i])) {
      // The root takes no arguments, so a stray word here is a mistyped command and is reported
      // before later flags are read.
      if (&command == &root) return UnknownCommand(root, words[i]);
      leftovers.push_back(words[i]);
      continue;
    }
    auto used = reader.Read(words, i);
    if (!used) return used.error();
    i += *used - 1;
  }
  if (hide) {
    for (SecretValue secret : reader.secrets()) {
      // Word numbers so far count in `words`, which lacks the command path. If two path words come
      // before "--password x", the value is word 1 there and `from` maps it to 3 in `args`.
      secret.word = from[secret.word];
      hide(secret);
    }
  }
  // Catches words after "--", which skip the test in the loop.
  if (&command == &root && !leftovers.empty()) return UnknownCommand(root, leftovers.front());

  // Comes before the checks, so help can be shown even when required flags are missing.
  if (reader.help() || !command.run) {
    Print(command.Help());
    return {};
  }
  // Must precede the validator and the run step, which may read args(), as the help command does.
  command.args_ = std::move(leftovers);
  if (command.validate) {
    if (auto err = command.validate()) return err;
  }
  for (const auto& check : command.groupChecks_) {
    if (auto err = check()) return err;
  }
  // Comes last, so validators and group checks run even when a required flag is absent, and their
  // errors take precedence.
  if (auto err = CheckRequired(command)) return err;
  return command.run();
}

}  // namespace redidore
