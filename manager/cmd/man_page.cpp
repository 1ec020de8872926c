#include <charconv>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "manager/cmd/completion.h"
#include "manager/cmd/output.h"
#include "manager/cmd/version.h"
#include "utils/slice.h"
#include "utils/strings.h"

namespace redidore {

namespace {

// Text safe in roff: backslashes escaped, a line never starting with a control character, and
// tabs (used for layout in some descriptions) as blanks.
std::string Roff(std::string_view text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    lineStart = c == '\n';
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else if (c == '\t') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Command lines set apart from the text, as typed (no filling, no hyphenation), indented.
std::string Displayed(std::string_view lines) {
  return ".RS\n.nf\n" + Roff(lines) + "\n.fi\n.RE\n";
}

// How a paragraph of the notes marks a command line to show as typed.
constexpr std::string_view kTyped = "$ ";

// A short session: each step a sentence and the command lines it runs, shown as typed.
struct Example {
  std::string_view what, lines;
};
constexpr Example kExamples[] = {
    {"Log in (an account with MFA asks for its code), then list the regular users:",
     "REDIDORE login -u admin -p Admin.2026\nREDIDORE user list"},
    {"Create a user in the group staff who may connect on weekdays from 08:00 to 18:00 (the rule "
     "is switched on explicitly; weekday names are written out in full):",
     "REDIDORE user create -u dave -p Dave.2026 -g staff\n"
     "REDIDORE user create-access-control -u dave --enabled true \\\n"
     "    -w monday,tuesday,wednesday,thursday,friday -s 08:00:00 -e 18:00:00"},
    {"Export the audit log of 1 to 7 December 2026 (UTC), given in Unix seconds, to "
     "audit_log.txt in the working directory:",
     "REDIDORE audit export-log --timespan selfDefine -s 1796083200 -e 1796688000"},
};

void Describe(const Command& command, std::string& out) {
  if (command.parent() != nullptr && !command.hidden) {
    out += ".SS \"" + Roff(command.path()) + "\"\n";
    out += Roff(command.longDesc().empty() ? command.shortDesc() : command.longDesc()) + "\n";
    for (const auto& flag : command.flags()) {
      out += ".TP\n.B " + Roff(flag->displayName()) + " \\fI" + flag->type() + "\\fR\n";
      std::string usage = flag->helpUsage();
      if (flag->required()) usage += " (required)";
      out += Roff(usage) + "\n";
      // The values completion offers are all the flag accepts.
      if (!flag->values().empty()) {
        out += flag->values().size() == 1 ? ".br\nValue:" : ".br\nValues:";
        for (const auto& value : flag->values()) {
          out += std::string(&value == &flag->values().front() ? " " : ", ") + "\\fB" +
                 Roff(value) + "\\fR";
        }
        out += ".\n";
      }
    }
    // The notes, one paragraph each, after the flags: what the command does beyond its name.
    const std::string allNotes = command.Notes();
    std::string_view notes = allNotes;
    for (bool first = true; !notes.empty(); first = false) {
      const size_t end = notes.find("\n\n");
      const std::string_view paragraph = notes.substr(0, end);
      if (paragraph.starts_with(kTyped)) {
        std::string lines;
        EveryPiece(paragraph, '\n', [&](std::string_view line) {
          if (line.starts_with(kTyped)) line.remove_prefix(kTyped.size());
          lines += std::string(lines.empty() ? "" : "\n") + std::string(line);
          return true;
        });
        out += Displayed(lines);
      } else {
        out += std::string(".PP\n") + (first ? "\\fBNote:\\fR " : "") + Roff(paragraph) + "\n";
      }
      notes = end == std::string_view::npos ? "" : notes.substr(end + 2);
    }
  }
  for (const auto& child : command.children()) {
    if (!child->hidden) Describe(*child, out);
  }
}

// The page's date, YYYY-MM-DD in UTC: that of SOURCE_DATE_EPOCH when it is set (a reproducible
// build), else today's.
Result<std::string> PageDate() {
  std::time_t when = std::time(nullptr);
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr) {
    const std::string_view text = epoch;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), when);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || when < 0) {
      return Error{"invalid SOURCE_DATE_EPOCH " + QuoteControls(text) +
                   ": not a number of seconds"};
    }
  }
  std::tm utc{};
  char date[16];
  if (gmtime_r(&when, &utc) == nullptr || std::strftime(date, sizeof date, "%Y-%m-%d", &utc) == 0) {
    return Error{"invalid SOURCE_DATE_EPOCH: out of range"};
  }
  return std::string(date);
}

// What the program is, as `apropos` finds it: by the network and access words.
constexpr std::string_view kWhatItIs =
    "command-line administration client of the network-access manager: admins, users and "
    "their access rules, networks, service nodes, audit log";

std::string ManPage(const Command& root, const std::string& date) {
  const std::string name = Roff(root.use());
  // Neither hyphenation nor justification: flag names, defaults and file names are copied from
  // the page as they are shown, and a long default does not stretch the line before it. The
  // footer carries the date and the version.
  std::string out = ".TH " + name + " 1 \"" + date + "\" \"" + name + " " + Roff(kVersion) +
                    "\" \"User Commands\"\n.nh\n.ad l\n";
  out += ".SH NAME\n" + name + " \\- " + Roff(kWhatItIs) + "\n";
  out += ".SH SYNOPSIS\n.B " + name + "\n\\fIcommand\\fR [\\fIsub\\-command\\fR] [\\fIflags\\fR]\n";
  out += ".SH DESCRIPTION\n" + Roff(root.longDesc()) + "\n.PP\n" +
         "Each invocation runs one command against the manager service at localhost:7926 "
         "(plaintext gRPC). Output goes to standard output; every command accepts "
         "\\fB\\-h\\fR, \\fB\\-\\-help\\fR.\n";
  out += ".SH COMMANDS\n";
  Describe(root, out);
  out +=
      ".SH EXIT STATUS\n.TP\n.B 0\nThe command succeeded, or help was shown.\n"
      ".TP\n.B 1\nThe command failed: one line on standard error, the local date and time "
      "(YYYY/MM/DD HH:MM:SS), a blank and the error.\n";
  out +=
      ".SH ENVIRONMENT\n.TP\n.B XDG_CONFIG_HOME\nThe configuration directory holding the "
      "login (must be absolute).\n.TP\n.B HOME\nUsed when XDG_CONFIG_HOME is not set: the "
      "configuration directory is $HOME/.config.\n";
  out +=
      ".SH FILES\n.TP\n.I $XDG_CONFIG_HOME/VURUZIVU/tokens.json\nThe saved login, written by "
      "\\fBlogin\\fR with mode 0600 and deleted by \\fBlogout\\fR. Its folder must belong to "
      "the caller or root and must not be writable by everyone; otherwise the login is neither "
      "read nor written.\n"
      ".TP\n.I user_batch_YYYY\\-MM\\-DD_HH\\-MM\\-SS.txt\nWritten in the working directory by "
      "\\fBuser create\\-batch\\fR.\n"
      ".TP\n.I audit_log.txt\nWritten in the working directory by \\fBaudit export\\-log\\fR.\n";
  out += ".SH NOTES\nThe manager's address, localhost:7926, is fixed.\n";
  out += ".SH EXAMPLES\n";
  for (const Example& example : kExamples) {
    if (&example != kExamples) out += ".PP\n";
    out += Roff(example.what) + "\n" + Displayed(example.lines);
  }
  out +=
      ".SH SEE ALSO\n.BR REDIDORE\\-sandbox (1),\n"
      "the manager service to try the client against (package redidore\\-sandbox).\n.PP\n"
      "The completion scripts, printed by \\fBREDIDORE completion bash\\fR, \\fBzsh\\fR or "
      "\\fBfish\\fR, and installed by the package where each shell loads them:\n"
      ".IR /usr/share/bash\\-completion/completions/REDIDORE ,\n"
      ".I /usr/share/zsh/vendor\\-completions/_REDIDORE\nand\n"
      ".IR /usr/share/fish/vendor_completions.d/REDIDORE.fish .\n";
  return out;
}

}  // namespace

std::unique_ptr<Command> newManPageCmd(const Command& root) {
  auto cmd = std::make_unique<Command>("__man", "The manual page, in roff");
  cmd->hidden = true;
  cmd->run = [&root]() -> MaybeError {
    auto date = PageDate();
    if (!date) return date.error();
    Print(ManPage(root, *date));
    return {};
  };
  return cmd;
}

}  // namespace redidore
