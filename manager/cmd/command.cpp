#include "manager/cmd/command.h"

#include "manager/cmd/output.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <set>

namespace redidore {

// ------------------------------------------------------------------------------------ flags

namespace {

const char* TypeName(Flag::Kind kind) {
  switch (kind) {
    case Flag::Kind::Text: return "string";
    case Flag::Kind::Int32: return "int32";
    case Flag::Kind::Int64: return "int";
    case Flag::Kind::Uint64: return "uint";
  }
  return "";
}

// A text in double quotes with quotes, backslashes and control characters escaped.
std::string Quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

template <typename T>
MaybeError ParseInteger(const std::string& text, T& value) {
  if (std::is_unsigned_v<T> && !text.empty() && text[0] == '-') {
    return Fail("negative values are not allowed");
  }
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;
  T parsed{};
  auto [ptr, ec] = std::from_chars(begin, end, parsed);
  if (ec == std::errc::result_out_of_range) return Fail("value out of range");
  if (ec != std::errc() || ptr != end || begin == end) return Fail("not a whole number");
  value = parsed;
  return {};
}

template <typename T>
std::string Text(const void* field) {
  return std::to_string(*static_cast<const T*>(field));
}

}  // namespace

Flag::Flag(Kind kind, void* field, std::string name, std::string shorthand, std::string usage)
    : kind_(kind),
      field_(field),
      name_(std::move(name)),
      shorthand_(std::move(shorthand)),
      usage_(std::move(usage)) {
  switch (kind_) {
    case Kind::Text: default_ = *static_cast<const std::string*>(field_); break;
    case Kind::Int32: default_ = Text<int32_t>(field_); break;
    case Kind::Int64: default_ = Text<int64_t>(field_); break;
    case Kind::Uint64: default_ = Text<uint64_t>(field_); break;
  }
}

std::string Flag::displayName() const {
  return shorthand_.empty() ? "--" + name_ : "-" + shorthand_ + ", --" + name_;
}

MaybeError Flag::Set(const std::string& text) const {
  MaybeError err;
  switch (kind_) {
    case Kind::Text: *static_cast<std::string*>(field_) = text; return {};
    case Kind::Int32: err = ParseInteger(text, *static_cast<int32_t*>(field_)); break;
    case Kind::Int64: err = ParseInteger(text, *static_cast<int64_t*>(field_)); break;
    case Kind::Uint64: err = ParseInteger(text, *static_cast<uint64_t*>(field_)); break;
  }
  if (err) {
    return Fail("invalid argument " + Quote(text) + " for " + Quote(displayName()) +
                " flag: " + err->message);
  }
  return {};
}

// ------------------------------------------------------------------------------------ commands

Command::Command(std::string use, std::string shortDesc, std::string longDesc)
    : use_(std::move(use)), short_(std::move(shortDesc)), long_(std::move(longDesc)) {}

Command& Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

Flag& Command::AddFlag(std::unique_ptr<Flag> flag) {
  flags_.push_back(std::move(flag));
  return *flags_.back();
}

Flag& Command::TextFlag(std::string* field, std::string name, std::string shorthand,
                        std::string usage) {
  return AddFlag(std::make_unique<Flag>(Flag::Kind::Text, field, std::move(name),
                                        std::move(shorthand), std::move(usage)));
}
Flag& Command::Int32Flag(int32_t* field, std::string name, std::string shorthand,
                         std::string usage) {
  return AddFlag(std::make_unique<Flag>(Flag::Kind::Int32, field, std::move(name),
                                        std::move(shorthand), std::move(usage)));
}
Flag& Command::Int64Flag(int64_t* field, std::string name, std::string shorthand,
                         std::string usage) {
  return AddFlag(std::make_unique<Flag>(Flag::Kind::Int64, field, std::move(name),
                                        std::move(shorthand), std::move(usage)));
}
Flag& Command::Uint64Flag(uint64_t* field, std::string name, std::string shorthand,
                          std::string usage) {
  return AddFlag(std::make_unique<Flag>(Flag::Kind::Uint64, field, std::move(name),
                                        std::move(shorthand), std::move(usage)));
}

const Command* Command::Child(const std::string& use) const {
  for (const auto& child : children_) {
    if (child->use() == use) return child.get();
  }
  return nullptr;
}

std::string Command::path() const {
  return parent_ == nullptr ? use_ : parent_->path() + " " + use_;
}

std::string Command::Help() const {
  std::string out = long_.empty() ? short_ : long_;
  out += "\n\nUsage:\n";
  if (run) out += "  " + path() + " [flags]\n";
  if (!run) out += "  " + path() + " [command]\n";

  if (!children_.empty()) {
    std::vector<const Command*> sorted;
    for (const auto& child : children_) sorted.push_back(child.get());
    std::sort(sorted.begin(), sorted.end(),
              [](const Command* a, const Command* b) { return a->use() < b->use(); });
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
  lines.push_back({"help", "  -h, --help", "help for " + use_});
  for (const auto& flag : flags_) {
    std::string head = flag->shorthand().empty()
                           ? "      --" + flag->name()
                           : "  -" + flag->shorthand() + ", --" + flag->name();
    head += std::string(" ") + TypeName(flag->kind());
    std::string usage = flag->usage();
    if (flag->kind() == Flag::Kind::Text) {
      if (!flag->defaultText().empty()) usage += " (default " + Quote(flag->defaultText()) + ")";
    } else if (flag->defaultText() != "0") {
      usage += " (default " + flag->defaultText() + ")";
    }
    lines.push_back({flag->name(), head, usage});
  }
  std::sort(lines.begin(), lines.end(),
            [](const Line& a, const Line& b) { return a.name < b.name; });
  size_t width = 0;
  for (const Line& line : lines) width = std::max(width, line.head.size());
  out += "\nFlags:\n";
  for (const Line& line : lines) {
    out += line.head + std::string(width - line.head.size() + 3, ' ') + line.usage + "\n";
  }
  if (!children_.empty()) {
    out += "\nUse \"" + path() + " [command] --help\" for more information about a command.\n";
  }
  return out;
}

// ------------------------------------------------------------------------------------ execution

namespace {

// The parser's mirror of one command: CLI11 fills text slots, which are converted to the bound
// fields' types only once the command to run is known.
struct Node {
  Command* command = nullptr;
  CLI::App* app = nullptr;
  CLI::Option* help = nullptr;
  std::vector<std::pair<const Flag*, CLI::Option*>> options;
  std::vector<std::unique_ptr<std::string>> values;
  std::vector<std::unique_ptr<Node>> children;
};

void Mirror(Command& command, CLI::App* app, Node& node) {
  node.command = &command;
  node.app = app;
  app->set_help_flag();
  app->allow_extras();
  if (!command.children().empty()) app->require_subcommand(0, 1);
  node.help = app->add_flag("-h,--help");
  for (const auto& flag : command.flags()) {
    std::string names = "--" + flag->name();
    if (!flag->shorthand().empty()) names = "-" + flag->shorthand() + "," + names;
    auto& slot = node.values.emplace_back(std::make_unique<std::string>());
    CLI::Option* option = app->add_option(names, *slot);
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    node.options.emplace_back(flag.get(), option);
  }
  for (const auto& child : command.children()) {
    CLI::App* sub = app->add_subcommand(child->use());
    auto& childNode = node.children.emplace_back(std::make_unique<Node>());
    Mirror(*child, sub, *childNode);
  }
}

size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

Error UnknownCommand(const Command& root, const std::string& word) {
  std::string message = "unknown command " + Quote(word) + " for " + Quote(root.path());
  std::vector<std::string> close;
  for (const auto& child : root.children()) {
    const std::string& name = child->use();
    if (EditDistance(word, name) <= 2 || Lower(name).starts_with(Lower(word))) {
      close.push_back(name);
    }
  }
  std::sort(close.begin(), close.end());
  if (!close.empty()) {
    message += "\n\nDid you mean this?\n";
    for (const auto& name : close) message += "\t" + name + "\n";
  }
  return Error{message};
}

bool LooksLikeFlag(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

MaybeError UnknownFlag(const std::string& word) {
  if (word.starts_with("--")) return Fail("unknown flag: " + word.substr(0, word.find('=')));
  return Fail("unknown shorthand flag: '" + word.substr(1, 1) + "' in " + word);
}

void CollectFlagNames(const Command& command, std::set<std::string>& longNames,
                      std::set<char>& shorthands) {
  for (const auto& flag : command.flags()) {
    longNames.insert(flag->name());
    if (!flag->shorthand().empty()) shorthands.insert(flag->shorthand()[0]);
  }
  for (const auto& child : command.children()) CollectFlagNames(*child, longNames, shorthands);
}

// The words for CLI11, last first. `-n=value` means the value "value" (CLI11 alone would keep
// the "="), unless the word is itself the value of the flag before it.
std::vector<std::string> ParserWords(const Command& root, std::vector<std::string> words) {
  std::set<std::string> longNames;
  std::set<char> shorthands;
  CollectFlagNames(root, longNames, shorthands);
  std::vector<std::string> out;
  bool valueNext = false;
  for (auto& word : words) {
    const bool isShorthand =
        word.size() >= 2 && word[0] == '-' && word[1] != '-' && shorthands.contains(word[1]);
    if (!valueNext && isShorthand && word.size() > 2 && word[2] == '=') {
      out.push_back(word.substr(0, 2));
      out.push_back(word.substr(3));
      continue;
    }
    const bool takesValue = (isShorthand && word.size() == 2) ||
                            (word.starts_with("--") && word.find('=') == std::string::npos &&
                             longNames.contains(word.substr(2)));
    valueNext = !valueNext && takesValue;
    out.push_back(std::move(word));
  }
  return {out.rbegin(), out.rend()};
}

// CLI11 words a missing flag value as "--name: 1 required TEXT missing".
std::string DescribeParseError(const CLI::ParseError& e) {
  std::string what = e.what();
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
    return "flag needs an argument: " + what.substr(0, what.find(':'));
  }
  return what;
}

Command& HelpCommand(Command& root) {
  for (const auto& child : root.children()) {
    if (child->use() == "help") return *child;
  }
  auto help = std::make_unique<Command>(
      "help", "Help about any command",
      "Help provides help for any command in the application.\nSimply type " + root.path() +
          " help [path to command] for full details.");
  return root.AddCommand(std::move(help));
}

}  // namespace

MaybeError Execute(Command& root, const std::vector<std::string>& args) {
  Command& help = HelpCommand(root);
  std::vector<std::string> topic;
  help.run = [&root, &topic]() -> MaybeError {
    const Command* target = &root;
    for (const auto& word : topic) {
      if (LooksLikeFlag(word)) continue;
      const Command* next = target->Child(word);
      if (next == nullptr) {
        if (target == &root) {
          std::string words;
          for (const auto& w : topic) words += (words.empty() ? "" : " ") + w;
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

  CLI::App app;
  Node tree;
  Mirror(root, &app, tree);
  // Words after "--" are never flags or command names: they are left over for the chosen command.
  const auto dashes = std::find(args.begin(), args.end(), "--");
  const std::vector<std::string> afterDashes(dashes == args.end() ? dashes : dashes + 1,
                                             args.end());
  auto reversed = ParserWords(root, {args.begin(), dashes});
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    return Fail(DescribeParseError(e));
  }

  // The command to run is the deepest one reached before the first word that names none. Words
  // left over above it can only be flags.
  std::vector<std::string> leftovers;
  Node* node = &tree;
  for (;;) {
    const auto own = node->app->remaining(false);
    const bool strayWord =
        std::any_of(own.begin(), own.end(), [](const std::string& w) { return !LooksLikeFlag(w); });
    Node* next = nullptr;
    for (auto& child : node->children) {
      if (child->app->parsed()) next = child.get();
    }
    if (strayWord || next == nullptr) {
      const auto rest = node->app->remaining(true);
      leftovers.insert(leftovers.end(), rest.begin(), rest.end());
      break;
    }
    leftovers.insert(leftovers.end(), own.begin(), own.end());
    node = next;
  }

  if (node == &tree) {
    for (const auto& word : leftovers) {
      if (!LooksLikeFlag(word)) return UnknownCommand(root, word);
    }
    if (!afterDashes.empty()) return UnknownCommand(root, afterDashes.front());
  }
  for (const auto& word : leftovers) {
    if (LooksLikeFlag(word)) {
      if (auto err = UnknownFlag(word)) return err;
    }
  }

  Command& command = *node->command;
  if (node->help->count() > 0 || !command.run) {
    Print(command.Help());
    return {};
  }
  for (const auto& [flag, option] : node->options) {
    if (option->count() == 0) continue;
    if (auto err = flag->Set(option->as<std::string>())) return err;
  }
  if (&command == &help) {
    topic = leftovers;
    topic.insert(topic.end(), afterDashes.begin(), afterDashes.end());
  }
  if (command.validate) {
    if (auto err = command.validate()) return err;
  }
  std::vector<std::string> missing;
  for (const auto& [flag, option] : node->options) {
    if (flag->required() && option->count() == 0) missing.push_back(flag->name());
  }
  if (!missing.empty()) {
    std::sort(missing.begin(), missing.end());
    std::string names;
    for (const auto& name : missing) names += (names.empty() ? "\"" : ", \"") + name + "\"";
    return Fail("required flag(s) " + names + " not set");
  }
  return command.run();
}

}  // namespace redidore
