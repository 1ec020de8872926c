/*
 * Generates the bash, zsh and fish completion scripts from the command tree and provides the
 * `completion` command whose sub-commands print them. Each script pairs tables written out from
 * the tree, keyed by command path, with fixed shell functions that walk the typed words through
 * those tables. Bash and zsh share CompletionBody and add their own glue, while fish gets its own
 * tables and `complete` lines. Commands, flags and fixed values are frozen when a script is
 * generated, so a changed tree needs a new script. Only the manager's names are fetched at TAB
 * time, by running the hidden `__names` command.
 */
#include <string>
#include <vector>

#include "manager/cmd/completion.h"
#include "manager/cmd/output.h"

namespace redidore {

namespace {

// Every visible command of the tree, the root first. Commands are known by their path
// ("REDIDORE admin list").
std::vector<const Command*> Commands(const Command& root) {
  // The vector doubles as the queue of a breadth-first walk: children are appended while the loop
  // advances, so it ends once no command adds more. The root goes in without a look at its hidden
  // mark.
  std::vector<const Command*> out = {&root};
  // An index is needed because push_back may reallocate the vector, which would invalidate the
  // iterators of a range-for over it.
  for (size_t i = 0; i < out.size(); ++i) {
    for (const auto& child : out[i]->children()) {
      // A hidden command is never queued, so everything below it stays out of the scripts too. The
      // pointers are borrowed from the tree and are valid only while it lives.
      if (!child->hidden) out.push_back(child.get());
    }
  }
  return out;
}

std::vector<const Command*> VisibleChildren(const Command& command) {
  // One level only, for the words that may follow a command. Leaving hidden ones out keeps
  // `__names`, which the scripts call themselves, from being offered to the user.
  std::vector<const Command*> out;
  for (const auto& child : command.children()) {
    if (!child->hidden) out.push_back(child.get());
  }
  return out;
}

// The flag's spellings: "--name" and, when it has one, "-n".
std::vector<std::string> Spellings(const Flag& flag) {
  // The dashes are part of the spelling because the scripts compare it with whole typed words.
  std::vector<std::string> out = {"--" + flag.name()};
  if (!flag.shorthand().empty()) out.push_back("-" + flag.shorthand());
  return out;
}

// A text in single quotes for the shells (bash, zsh and fish read '\'' alike).
std::string ShellQuote(std::string_view text) {
  // For example, it's becomes 'it'\''s': the quote is closed, an escaped quote is added and a new
  // quote is opened. An empty text gives '', which still counts as one word.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string Join(const std::vector<std::string>& items) {
  // Items must hold no blanks: the scripts split the joined list again at blanks, so an item "a b"
  // would turn into the two offers a and b.
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : " ") + item;
  return out;
}

// ------------------------------------------------------------------------------------ bash

// Tables keyed by "<path>|<flag>", and a function that walks the words typed so far the way the
// program's own parser does: command words, flags of the command reached, flag values.
std::string CompletionBody(const Command& root) {
  // Each string collects the rows of one shell table. The shell walk starts at the literal path
  // REDIDORE, so the root's path() has to be exactly that, or no key is ever found.
  std::string commands, flags, takes, values, names;
  for (const Command* command : Commands(root)) {
    // Help is listed here by hand and gets no row in `takes`, so the word after -h or --help is
    // not skipped as a value.
    std::vector<std::string> children, spellings = {"-h", "--help"};
    for (const Command* child : VisibleChildren(*command)) children.push_back(child->use());
    // A command without visible children gets no row; looking it up in the shell gives an empty
    // string, and no command word is offered.
    if (!children.empty()) {
      commands += "  [" + ShellQuote(command->path()) + "]=" + ShellQuote(Join(children)) + "\n";
    }
    for (const auto& flag : command->flags()) {
      for (const std::string& spelling : Spellings(*flag)) {
        spellings.push_back(spelling);
        // A flag --name of `REDIDORE admin list` gives the key ['REDIDORE admin list|--name'].
        // With the path in the key, the same flag can differ from command to command. The long and
        // short spellings get a row each, as the walk looks up the word just as it was typed.
        const std::string key = "  [" + ShellQuote(command->path() + "|" + spelling) + "]=";
        // Every declared flag is marked as taking a value, so the walk treats the word after it as
        // that value and not as a command.
        takes += key + "1\n";
        // If a flag has both fixed values and a kind of names, the shell function looks at the
        // names first and does not offer the values.
        if (!flag->values().empty()) values += key + ShellQuote(Join(flag->values())) + "\n";
        if (!flag->names().empty()) names += key + ShellQuote(flag->names()) + "\n";
      }
    }
    flags += "  [" + ShellQuote(command->path()) + "]=" + ShellQuote(Join(spellings)) + "\n";
  }
  // Each raw string after the first opens with the parenthesis that closes the table before it.
  // The -g matters because completion files are often loaded from inside a function, where a plain
  // declare would make the tables local. The walk turns `REDIDORE admin list --name x` into the
  // path "REDIDORE admin list", with x used up as the flag's value. The body calls
  // __REDIDORE_split but does not define it: BashScript and ZshScript each append their own
  // version.
  return R"SH(declare -gA __REDIDORE_commands=(
)SH" + commands +
         R"SH()
declare -gA __REDIDORE_flags=(
)SH" + flags +
         R"SH()
declare -gA __REDIDORE_takes=(
)SH" + takes +
         R"SH()
declare -gA __REDIDORE_values=(
)SH" + values +
         R"SH()
declare -gA __REDIDORE_names=(
)SH" + names +
         R"SH()

# Sets COMPREPLY to the words of $2... that begin with $1.
__REDIDORE_offer() {
  local cur=$1 word
  shift
  COMPREPLY=()
  __REDIDORE_descriptions=()
  for word in "$@"; do
    [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
  done
}

# Sets COMPREPLY to the manager's names of kind $2 that begin with $1, and, for each, an entry
# of __REDIDORE_descriptions: the name of what an ID or a code stands for, after a tab, or "".
# A name is whatever the manager holds: each goes on the command line quoted for the shell, so
# that it is never expanded, split or run.
__REDIDORE_offer_names() {
  local cur=$1 line value quoted
  local -a __REDIDORE_lines=()
  COMPREPLY=()
  __REDIDORE_descriptions=()
  # The names are read whole: the shells read a pipe line by line a byte at a time.
  __REDIDORE_split "$(command REDIDORE __names "$2" "$cur" 2>/dev/null)"
  for line in "${__REDIDORE_lines[@]}"; do
    value=${line%%$'\t'*}
    [[ -n $value && $value == "$cur"* ]] || continue
    printf -v quoted '%q' "$value"
    COMPREPLY+=("$quoted")
    __REDIDORE_descriptions+=("${line:${#value}}")
  done
}

# Walks COMP_WORDS up to COMP_CWORD as the program's parser does (command words, the flags of
# the command reached, flag values), then offers in COMPREPLY what may come next.
__REDIDORE_complete() {
  local cur=${COMP_WORDS[COMP_CWORD]} cmdpath=REDIDORE word flag="" kind i
  local IFS=$' \t\n'
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -n $flag ]]; then flag=""; continue; fi
    case $word in
      --) COMPREPLY=(); return ;;
      -*=* | =) continue ;;
      -*) [[ -n ${__REDIDORE_takes[$cmdpath|$word]} ]] && flag=$word; continue ;;
    esac
    if [[ " ${__REDIDORE_commands[$cmdpath]} " == *" $word "* ]]; then
      cmdpath="$cmdpath $word"
    fi
  done
  if [[ -n $flag ]]; then
    kind=${__REDIDORE_names[$cmdpath|$flag]}
    if [[ -n $kind ]]; then
      __REDIDORE_offer_names "$cur" "$kind"
    else
      __REDIDORE_offer "$cur" ${__REDIDORE_values[$cmdpath|$flag]}
    fi
  elif [[ $cur == -* ]]; then
    __REDIDORE_offer "$cur" ${__REDIDORE_flags[$cmdpath]}
  else
    __REDIDORE_offer "$cur" ${__REDIDORE_commands[$cmdpath]}
  fi
}
)SH";
}

std::string BashScript(const Command& root) {
  // With a:b typed, bash passes the words a, : and b. The wrapper joins them to a:b, and the
  // candidate a:bc then loses the head a: and is offered as bc, which bash puts in place of the b
  // alone. The joined words reach __REDIDORE_complete through local COMP_WORDS and COMP_CWORD,
  // visible to it by bash's dynamic scoping. __REDIDORE_split switches globbing off only if it was
  // on, so a user's own `set -f` survives.
  return R"SH(# bash completion for REDIDORE
#
# Load it into the running shell:   source <(REDIDORE completion bash)
# Install it for every new shell:   REDIDORE completion bash > ~/.local/share/bash-completion/completions/REDIDORE
# (or into /usr/share/bash-completion/completions/ for all users), where the bash-completion
# package loads it; without that package, source it from ~/.bashrc. Bash 4.2 or newer.

)SH" + CompletionBody(root) +
         R"SH(
# Sets __REDIDORE_lines to the lines of $1, no pattern in them expanded.
__REDIDORE_split() {
  local IFS=$'\n'
  if [[ $- == *f* ]]; then
    __REDIDORE_lines=($1)
  else
    set -f
    __REDIDORE_lines=($1)
    set +f
  fi
}

# bash splits the words at the characters of COMP_WORDBREAKS, ':' among them, and replaces only
# what follows the last of them. The pieces of a word that nothing separated on the line are
# joined again, so that a name holding a colon is completed whole; each offer then loses what the
# word holds up to its last colon.
__REDIDORE_bash() {
  local line=${COMP_LINE:0:COMP_POINT} word glued i cword=0 cur head
  local -a words=()
  for ((i = 0; i < ${#COMP_WORDS[@]} && i <= COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    glued=1
    while [[ $line == [[:blank:]]* ]]; do line=${line:1} glued=0; done
    line=${line:${#word}}
    if ((i > 0 && glued)) && [[ $word == :* || ${words[${#words[@]} - 1]} == *: ]]; then
      words[${#words[@]} - 1]+=$word
    else
      words+=("$word")
    fi
    ((i == COMP_CWORD)) && cword=$((${#words[@]} - 1))
  done
  cur=${words[cword]}
  local -a COMP_WORDS=("${words[@]}")
  local COMP_CWORD=$cword
  __REDIDORE_complete
  [[ $cur == *:* && $COMP_WORDBREAKS == *:* ]] || return 0
  head=${cur%"${cur##*:}"}
  for i in "${!COMPREPLY[@]}"; do
    COMPREPLY[i]=${COMPREPLY[i]#"$head"}
  done
}

complete -F __REDIDORE_bash REDIDORE
)SH";
}

// ------------------------------------------------------------------------------------ zsh

std::string ZshScript(const Command& root) {
  // The text has to start with #compdef, as compinit looks for it on the first line of the file.
  // The options ksharrays and shwordsplit make the shared body run as in bash, with arrays counted
  // from 0 and unquoted expansions split at blanks; localoptions undoes them on return. CURRENT
  // counts from 1, hence the minus 1. The -Q keeps compadd from quoting names that printf %q has
  // already quoted. The final test tells an autoloaded file, whose first call must complete at
  // once, from a sourced one, which only registers the function.
  return R"SH(#compdef REDIDORE
# zsh completion for REDIDORE
#
# Load it into the running shell:   source <(REDIDORE completion zsh)
# Install it for every new shell:   REDIDORE completion zsh > "${fpath[1]}/_REDIDORE"
# (or into /usr/share/zsh/site-functions/_REDIDORE for all users).

)SH" + CompletionBody(root) +
         R"SH(
# Sets __REDIDORE_lines to the lines of $1.
__REDIDORE_split() {
  __REDIDORE_lines=("${(@f)1}")
}

_REDIDORE() {
  local -a COMPREPLY COMP_WORDS __REDIDORE_descriptions shown
  local COMP_CWORD i width=0
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((CURRENT - 1))
  setopt localoptions ksharrays shwordsplit
  __REDIDORE_complete
  if [[ ${__REDIDORE_descriptions[*]} != *$'\t'* ]]; then
    compadd -Q -- "${COMPREPLY[@]}"
    return
  fi
  # IDs and codes are listed one per line, each beside the name of what it stands for.
  for i in "${COMPREPLY[@]}"; do ((${#i} > width)) && width=${#i}; done
  for ((i = 0; i < ${#COMPREPLY[@]}; i++)); do
    if [[ -n ${__REDIDORE_descriptions[i]} ]]; then
      shown+=("${(r:width:)COMPREPLY[i]}  -- ${__REDIDORE_descriptions[i]#$'\t'}")
    else
      shown+=("${COMPREPLY[i]}")
    fi
  done
  compadd -Q -l -d shown -- "${COMPREPLY[@]}"
}

if [ "$funcstack[1]" = "_REDIDORE" ]; then
  _REDIDORE "$@"
else
  compdef _REDIDORE REDIDORE
fi
)SH";
}

// ------------------------------------------------------------------------------------ fish

std::string FishScript(const Command& root) {
  // Both are flat fish lists of "path|word" entries that __REDIDORE_path searches with `contains`,
  // in place of the associative arrays of the other two scripts.
  std::string tables = "set -g __REDIDORE_children";
  std::string takes = "set -g __REDIDORE_takes";
  std::string lines;
  for (const Command* command : Commands(root)) {
    // Quoted twice because fish parses it twice, on reading the `complete` line and on running the
    // condition. For `REDIDORE admin` the result is -n '__REDIDORE_at '\''REDIDORE admin'\'''.
    // Without the inner quotes the path would arrive as two arguments and match no place.
    const std::string at = "-n " + ShellQuote("__REDIDORE_at " + ShellQuote(command->path()));
    for (const Command* child : VisibleChildren(*command)) {
      tables.append(" ").append(ShellQuote(command->path() + "|" + child->use()));
      lines += "complete -c REDIDORE " + at + " -a " + ShellQuote(child->use()) + " -d " +
               ShellQuote(child->shortDesc()) + "\n";
    }
    // An old-style -h: fish would offer it joined with every other shorthand ("-hg").
    lines += "complete -c REDIDORE " + at + " -o h -l help -d " +
             ShellQuote("help for " + command->use()) + "\n";
    for (const auto& flag : command->flags()) {
      // Becomes a condition listing each spelling of the flag, such as __REDIDORE_at 'REDIDORE
      // user create|--user' 'REDIDORE user create|-u', which holds if the word before the cursor
      // is either of them.
      std::string valueOf = "__REDIDORE_at";
      for (const std::string& spelling : Spellings(*flag)) {
        takes.append(" ").append(ShellQuote(command->path() + "|" + spelling));
        valueOf.append(" ").append(ShellQuote(command->path() + "|" + spelling));
      }
      std::string offers;
      if (!flag->values().empty()) offers += " -a " + ShellQuote(Join(flag->values()));
      if (!flag->names().empty()) {
        // The parentheses sit inside quotes, so fish runs the substitution at each TAB and not
        // once when the script is loaded.
        offers += " -a " + ShellQuote("(__REDIDORE_names " + flag->names() + ")");
      }
      const std::string described = " -d " + ShellQuote(flag->usage());
      // The flag, and its value within the same word (--name=value, -nvalue).
      std::string line = "complete -c REDIDORE " + at + " -l " + flag->name();
      if (!flag->shorthand().empty()) line += " -s " + flag->shorthand();
      // The -x says that the flag requires a value and that file names are not offered for it.
      lines += line + " -x" + described + offers + "\n";
      // Its value in the next word.
      if (!offers.empty()) {
        // A second line is needed because __REDIDORE_path prints "path|flag" while a value is
        // being typed in its own word, so the condition in `at` fails there and only this one
        // matches.
        lines += "complete -c REDIDORE -n " + ShellQuote(valueOf) + described + offers + "\n";
      }
    }
  }
  // The closing `complete -c REDIDORE -f` turns off file names for the whole program. After a `--`
  // the path function prints just that, which equals no place in the conditions, so nothing from
  // the tables is offered.
  return R"SH(# fish completion for REDIDORE
#
# Load it into the running shell:   REDIDORE completion fish | source
# Install it for every new shell:   REDIDORE completion fish > ~/.config/fish/completions/REDIDORE.fish
# (or into /usr/share/fish/vendor_completions.d/ for all users).

)SH" + tables +
         "\n" + takes + R"SH(

# The command path the words typed so far name, walked as the program's parser walks them; while
# the word being completed is the value of a flag, the path and the flag ("REDIDORE user create|-u").
function __REDIDORE_path
    set -l words (commandline -opc)
    set -e words[1]
    set -l path REDIDORE
    set -l flag ""
    for word in $words
        if test -n "$flag"
            set flag ""
            continue
        end
        switch $word
            case '--'
                echo "--"
                return
            case '-*=*'
                continue
            case '-*'
                contains -- "$path|$word" $__REDIDORE_takes; and set flag $word
                continue
        end
        if contains -- "$path|$word" $__REDIDORE_children
            set path "$path $word"
        end
    end
    if test -n "$flag"
        echo "$path|$flag"
    else
        echo $path
    end
end

# Whether the words typed so far lead to one of the places given (see __REDIDORE_path). Flags and
# command words are offered at a command, a flag's values only in the word after it.
function __REDIDORE_at
    contains -- (__REDIDORE_path) $argv
end

# The manager's names of kind $argv[1] that begin with the word being completed, its quotes and
# escapes undone. fish inserts the other special characters of a name escaped, but a leading '~'
# as it stands, where it would expand to a home folder: a name beginning with '~' is offered only
# once the word typed so far begins with an escape or a quote, which fish then keeps.
function __REDIDORE_names
    set -l typed (commandline -ct)
    set -l names (command REDIDORE __names $argv[1] (string unescape -- $typed) 2>/dev/null)
    string match -qr -- '^[\\\\\'"]' $typed; or set names (string match -v -- '~*' $names)
    string join \n -- $names
end

complete -c REDIDORE -f
)SH" + lines;
}

}  // namespace

std::unique_ptr<Command> newCompletionCmd(const Command& root) {
  // The root's use() is read right here, so the root must already have its name, while its
  // sub-commands may still be added later.
  auto cmd = std::make_unique<Command>(
      "completion", "Generate the autocompletion script for the specified shell",
      "Generate the autocompletion script for " + root.use() +
          " for the specified shell.\nSee each sub-command's help for details on how to use the "
          "generated script.");
  // One row per shell: the sub-command's name, the function that builds its script and the end of
  // its help text. Another shell needs only a row and a function of the same signature.
  struct Shell {
    const char* name;
    std::string (*script)(const Command&);
    const char* how;
  };
  const Shell shells[] = {
      {"bash", BashScript,
       "Load it into the running shell:\n\n  source <(REDIDORE completion bash)\n\nInstall it "
       "for every new shell, where the bash-completion package loads it:\n\n  REDIDORE "
       "completion bash > ~/.local/share/bash-completion/completions/REDIDORE\n\nor, without "
       "that package, add the first line to ~/.bashrc. The script needs bash 4.2 or newer."},
      {"zsh", ZshScript,
       "Load it into the running shell:\n\n  source <(REDIDORE completion zsh)\n\nInstall it for "
       "every new shell:\n\n  REDIDORE completion zsh > \"${fpath[1]}/_REDIDORE\"\n\nthen start "
       "a new shell (compinit must be enabled in ~/.zshrc)."},
      {"fish", FishScript,
       "Load it into the running shell:\n\n  REDIDORE completion fish | source\n\nInstall it "
       "for every new shell:\n\n  REDIDORE completion fish > "
       "~/.config/fish/completions/REDIDORE.fish"},
  };
  for (const Shell& shell : shells) {
    auto sub = std::make_unique<Command>(
        shell.name, std::string("Generate the autocompletion script for ") + shell.name,
        std::string("Generate the autocompletion script for the ") + shell.name + " shell.\n\n" +
            shell.how);
    // The tree is held by reference and walked only when the command runs, so the script includes
    // commands added after this point, and root must outlive the returned command. The function
    // pointer is copied because `shells` is gone by then.
    sub->run = [&root, script = shell.script]() -> MaybeError {
      Print(script(root));
      return {};
    };
    cmd->AddCommand(std::move(sub));
  }
  return cmd;
}

}  // namespace redidore
