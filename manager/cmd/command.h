#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "utils/error.h"

namespace redidore {

// How a flag's text becomes a value of its field's type, and how the type is named in help.
template <typename T>
struct FlagType;
template <>
struct FlagType<std::string> {
  static constexpr const char* kName = "string";
};
template <>
struct FlagType<int32_t> {
  static constexpr const char* kName = "int32";
};
template <>
struct FlagType<int64_t> {
  static constexpr const char* kName = "int";
};
template <>
struct FlagType<uint64_t> {
  static constexpr const char* kName = "uint";
};

// Parses `text` into `value`, or says why it cannot ("not a whole number", ...).
MaybeError ParseFlagValue(std::string_view text, std::string& value);
MaybeError ParseFlagValue(std::string_view text, int32_t& value);
MaybeError ParseFlagValue(std::string_view text, int64_t& value);
MaybeError ParseFlagValue(std::string_view text, uint64_t& value);

template <typename T>
std::string FlagDefaultText(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return value;
  } else {
    return std::to_string(value);
  }
}

// A flag bound to a field of a command's option record. The field's value when the flag is
// declared is its default.
class Flag {
 public:
  template <typename T>
  Flag(T* field, std::string name, std::string shorthand, std::string usage)
      : name_(std::move(name)),
        shorthand_(std::move(shorthand)),
        usage_(std::move(usage)),
        type_(FlagType<T>::kName),
        default_(FlagDefaultText(*field)),
        quoteDefault_(std::is_same_v<T, std::string>),
        parse_([field](std::string_view text) { return ParseFlagValue(text, *field); }) {}

  // Marks the flag as one the command cannot run without (checked after the validator).
  Flag& Required() {
    required_ = true;
    return *this;
  }
  // The fixed values shell completion offers for the flag.
  Flag& Values(std::vector<std::string> values) {
    values_ = std::move(values);
    return *this;
  }
  // What the flag names on the manager ("user", "admin", "network", "network-id", ...):
  // completion offers the manager's names of that kind; a kind ending in "-list"
  // ("network-id-list") is a comma-separated list of them. The kinds are those of the table in
  // complete_names.cpp.
  Flag& Names(std::string kind) {
    names_ = std::move(kind);
    return *this;
  }
  // Marks the flag's value as a secret: once the command line is read, the value is masked in
  // the process's own argument memory, so the process list does not show it. Flags whose name
  // ends in "password" are secret from the start.
  Flag& Secret() {
    secret_ = true;
    return *this;
  }

  const std::string& name() const { return name_; }
  const std::string& shorthand() const { return shorthand_; }
  const std::string& usage() const { return usage_; }
  bool required() const { return required_; }
  const std::vector<std::string>& values() const { return values_; }
  const std::string& names() const { return names_; }
  const char* type() const { return type_; }
  const std::string& defaultText() const { return default_; }
  bool secret() const { return secret_; }
  // Whether the command line gave the flag (an empty text counts).
  bool given() const { return given_; }
  // "-u, --username" or "--page".
  std::string displayName() const;
  // The flag's line in help: "  -u, --username string   Username (default \"x\")".
  std::string helpHead() const;
  std::string helpUsage() const;

  // Stores `text` in the bound field; fails when it is not a value of the flag's type.
  MaybeError Set(std::string_view text);

 private:
  std::string name_, shorthand_, usage_;
  const char* type_;
  std::string default_;
  bool quoteDefault_;
  std::function<MaybeError(std::string_view)> parse_;
  bool required_ = false;
  bool secret_ = name_.ends_with("password");
  bool given_ = false;
  std::vector<std::string> values_;
  std::string names_;
};

// Where the value of a secret flag stands on the command line: `size` bytes from `offset` in
// the word args[word].
struct SecretValue {
  size_t word;
  size_t offset;
  size_t size;
};

// One node of the command tree. Commands without a run step (the root and the groups) show
// their help.
class Command {
 public:
  Command(std::string use, std::string shortDesc, std::string longDesc = "");

  Command& AddCommand(std::unique_ptr<Command> child);

  // Binds a flag to `field`, whose current value is the default.
  template <typename T>
  Flag& AddFlag(T* field, std::string name, std::string shorthand, std::string usage) {
    flags_.push_back(
        std::make_unique<Flag>(field, std::move(name), std::move(shorthand), std::move(usage)));
    return *flags_.back();
  }

  // A flag group (a set of flags several commands share, such as the access-rule flags) adds
  // what comes with its flags: `check`, run after `validate`, and `note`, a paragraph of the
  // manual page after `notes`. The groups' checks run, and their notes follow, in the order the
  // groups were added.
  void AddFlagGroup(std::function<MaybeError()> check, std::string note);

  // Runs before the required-flag check, and before the flag groups' checks.
  std::function<MaybeError()> validate;
  std::function<MaybeError()> run;
  // Left out of help, suggestions and completion (the program's own helper commands).
  bool hidden = false;
  // What the manual page says under the command beyond its help: what the command does that its
  // name does not tell (a blank line between paragraphs; a paragraph of "$ " lines is a command
  // line to copy, shown as typed). Help never shows it. The manual page prints Notes(): these,
  // then the flag groups' notes.
  std::string notes;
  std::string Notes() const;

  const std::string& use() const { return use_; }
  const std::string& shortDesc() const { return short_; }
  const std::string& longDesc() const { return long_; }
  const Command* parent() const { return parent_; }
  const std::vector<std::unique_ptr<Command>>& children() const { return children_; }
  const std::vector<std::unique_ptr<Flag>>& flags() const { return flags_; }
  Command* Child(std::string_view use) const;
  Flag* FindFlag(std::string_view name) const;
  Flag* FindShorthand(char shorthand) const;
  // The words left over after the command path and its flags, set when the command runs.
  const std::vector<std::string>& args() const { return args_; }
  // "REDIDORE admin list".
  std::string path() const;
  // The help shown for -h/--help, the help command, and commands without a run step.
  std::string Help() const;

 private:
  friend MaybeError Execute(Command& root, const std::vector<std::string>& args,
                            const std::function<void(const SecretValue&)>& hide);

  std::string use_, short_, long_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  std::vector<std::unique_ptr<Flag>> flags_;
  std::vector<std::function<MaybeError()>> groupChecks_;
  std::vector<std::string> groupNotes_;
  std::vector<std::string> args_;
};

// Adds the standard `help` command (help for any command path) to `root`.
void AddHelpCommand(Command& root);

// Parses `args` (the words after the program name) against the tree under `root`, then shows
// help or runs the chosen command: validator, flag groups' checks, required-flag check, run
// step. Prints nothing on failure: every error is returned. Once the flags are read, and before
// anything runs, `hide` (when given) is told where each value of a secret flag stands in `args`.
MaybeError Execute(Command& root, const std::vector<std::string>& args,
                   const std::function<void(const SecretValue&)>& hide = {});

}  // namespace redidore
