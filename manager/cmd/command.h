#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "manager/cmd/error.h"

namespace redidore {

// A flag bound to a field of a command's option record. The field's value when the flag is
// declared is its default.
class Flag {
 public:
  enum class Kind { Text, Int32, Int64, Uint64 };

  Flag(Kind kind, void* field, std::string name, std::string shorthand, std::string usage);

  // Marks the flag as one the command cannot run without (checked after the validator).
  Flag& Required() {
    required_ = true;
    return *this;
  }

  Kind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  const std::string& shorthand() const { return shorthand_; }
  const std::string& usage() const { return usage_; }
  bool required() const { return required_; }
  const std::string& defaultText() const { return default_; }
  // "-u, --username" or "--page".
  std::string displayName() const;
  // Stores `text` in the bound field; fails when it is not a value of the flag's type.
  MaybeError Set(const std::string& text) const;

 private:
  Kind kind_;
  void* field_;
  std::string name_, shorthand_, usage_, default_;
  bool required_ = false;
};

// One node of the command tree. Commands without a run step (the root and the groups) show
// their help.
class Command {
 public:
  Command(std::string use, std::string shortDesc, std::string longDesc = "");

  Command& AddCommand(std::unique_ptr<Command> child);

  Flag& TextFlag(std::string* field, std::string name, std::string shorthand, std::string usage);
  Flag& Int32Flag(int32_t* field, std::string name, std::string shorthand, std::string usage);
  Flag& Int64Flag(int64_t* field, std::string name, std::string shorthand, std::string usage);
  Flag& Uint64Flag(uint64_t* field, std::string name, std::string shorthand, std::string usage);

  // Runs before the required-flag check.
  std::function<MaybeError()> validate;
  std::function<MaybeError()> run;

  const std::string& use() const { return use_; }
  const std::string& shortDesc() const { return short_; }
  const std::string& longDesc() const { return long_; }
  const Command* parent() const { return parent_; }
  const std::vector<std::unique_ptr<Command>>& children() const { return children_; }
  const std::vector<std::unique_ptr<Flag>>& flags() const { return flags_; }
  const Command* Child(const std::string& use) const;
  // "REDIDORE admin list".
  std::string path() const;
  // The help shown for -h/--help, the help command, and commands without a run step.
  std::string Help() const;

 private:
  Flag& AddFlag(std::unique_ptr<Flag> flag);

  std::string use_, short_, long_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  std::vector<std::unique_ptr<Flag>> flags_;
};

// Parses `args` (the words after the program name) against the tree under `root`, then shows
// help or runs the chosen command: validator, required-flag check, run step. Prints nothing on
// failure: every error is returned.
MaybeError Execute(Command& root, const std::vector<std::string>& args);

}  // namespace redidore
