#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "tests/e2e/cli_test.h"

namespace testkit {
namespace {

using AdminUser = manager::WebManager::AdminUser;

// Drives each shell's own completion with the script the client prints for it.
class CompletionTest : public CliTest {
 protected:
  // What `shell` offers for the command line `line` (the cursor at its end), one per line; with
  // `described`, fish's offers keep their descriptions after a tab. zsh shows what it lists: a
  // candidate's display text when the script gives one.
  std::string Offers(const std::string& shell, const std::string& line, bool described = false) {
    const std::string script = home + "/completion." + shell;
    auto printed = Run({"completion", shell});
    EXPECT_EQ(printed.status, 0) << printed.err;
    WriteFile(script, printed.out);

    std::string driver;
    if (shell == "bash") {
      // The function the script registers for REDIDORE, called as bash's completion would.
      driver = "source " + script + "\nread -ra COMP_WORDS <<< \"$LINE\"\n" +
               "[[ $LINE == *' ' ]] && COMP_WORDS+=('')\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n" +
               "set -- $(complete -p REDIDORE)\n\"${@: -2:1}\"\n" +
               "((${#COMPREPLY[@]})) && printf '%s\\n' \"${COMPREPLY[@]}\"\ntrue\n";
    } else if (shell == "zsh") {
      // compinit registers the script's function; compadd is stood in for by a printer.
      driver = "autoload -U compinit && compinit -u -D\nsource " + script + "\n" +
               "[[ $_comps[REDIDORE] == _REDIDORE ]] || echo not-registered\n" +
               "compadd() {\n  setopt localoptions noksharrays\n  local display_\n"
               "  while [[ $1 != -- ]]; do [[ $1 == -d ]] && display_=$2; shift; done; shift\n"
               "  if [[ -n $display_ ]]; then printf '%s\\n' \"${(@P)display_}\"\n"
               "  else (($#)) && printf '%s\\n' \"$@\"; fi\n}\n" +
               "words=(${=LINE})\n[[ $LINE == *' ' ]] && words+=('')\nCURRENT=${#words}\n" +
               "_REDIDORE\ntrue\n";
    } else {
      driver = "source " + script + "\ncomplete -C \"$LINE\"" +
               (described ? "" : " | string split -f1 \\t") + "\ntrue\n";
    }
    RunOptions options;
    options.env = {
        {"HOME", home},
        {"LINE", line},
        {"PATH", std::filesystem::path(REDIDORE_BIN).parent_path().string() + ":/usr/bin:/bin"}};
    options.input = driver;
    auto r = testkit::Run("/usr/bin/" + shell, {}, options);
    EXPECT_EQ(r.err, "") << shell;
    EXPECT_EQ(r.status, 0) << shell;
    return r.out;
  }
};

TEST_F(CompletionTest, EachShellCompletesCommandsFlagsAndFixedValues) {
  struct Case {
    std::string line, offers;
  };
  const Case cases[] = {
      {"REDIDORE adm", "admin\n"},
      {"REDIDORE admin l", "list\n"},
      {"REDIDORE admin list --p", "--page\n--page-size\n--permission\n"},
      {"REDIDORE admin --page 2 list --perm", "--permission\n"},
      {"REDIDORE admin create -a ", "0\n1\n"},
      {"REDIDORE admin create --first t", "true\n"},
      {"REDIDORE login -u log", ""},  // a flag's value is not a command word
      {"REDIDORE completion ", "bash\nzsh\nfish\n"},
      // The program's own helper commands are never offered.
      {"REDIDORE __", ""},
      {"REDIDORE ",
       "login\nlogout\nreset-pwd\nmodify-pwd\nversion\nuser\nadmin\nuser-group\nnetwork\n"
       "network-group\nservice-node\naudit\nhelp\ncompletion\n"},
  };
  for (const std::string shell : {"bash", "zsh", "fish"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(shell + ": " + c.line);
      std::string offers = Offers(shell, c.line);
      if (shell == "fish") {
        // fish sorts and also offers the command's help flags for a bare dash; compare as sets.
        std::multiset<std::string> got, want;
        std::istringstream a(offers), b(c.offers);
        for (std::string w; std::getline(a, w);) got.insert(w);
        for (std::string w; std::getline(b, w);) want.insert(w);
        EXPECT_EQ(got, want);
      } else {
        EXPECT_EQ(offers, c.offers);
      }
    }
  }
  EXPECT_TRUE(fake.Requests().empty());  // nothing above needs the manager
}

TEST_F(CompletionTest, NamesComeFromTheManagerOnlyWithASavedLogin) {
  for (const std::string shell : {"bash", "zsh", "fish"}) {
    SCOPED_TRACE(shell);
    EXPECT_EQ(Offers(shell, "REDIDORE admin delete -u b"), "");  // no login: nothing, silently
  }
  EXPECT_TRUE(fake.Requests().empty());

  SaveLogin("tok");
  const std::string token = ReadFile(TokenPath());
  AdminUser::ListFilterResponse reply;
  for (const char* name : {"bob", "bill", "carol", "bad name"})
    reply.add_data()->set_username(name);
  fake.AlwaysReply("GetAdminUserList", reply);
  for (const std::string shell : {"bash", "zsh", "fish"}) {
    SCOPED_TRACE(shell);
    std::string offers = Offers(shell, "REDIDORE admin delete -u b");
    EXPECT_TRUE(offers == "bob\nbill\n" || offers == "bill\nbob\n") << offers;
  }
  auto lists = fake.Requests("GetAdminUserList");
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[0].authorization, "tok");
  EXPECT_TRUE(RequestIs(lists[0], R"(page: 1 page_size: 50 filter_name: "b")"));
  EXPECT_EQ(ReadFile(TokenPath()), token);

  fake.Stop();  // a manager that is down gives nothing, silently
  EXPECT_EQ(Offers("bash", "REDIDORE admin delete -u b"), "");
}

// Names come from the manager: whatever they hold, each shell gets them as words that read back
// as the name itself, and nothing in them runs or expands; a name with a line break or a control
// character is not offered at all.
TEST_F(CompletionTest, NamesFromTheManagerAreNeverRun) {
  SaveLogin();
  const std::string ran = home + "/ran";
  const std::vector<std::string> offered = {"$(touch${IFS}" + ran + ")", "a;touch>" + ran,
                                            "x`touch${IFS}" + ran + "`", "/*"};
  AdminUser::ListFilterResponse reply;
  for (const std::string& name : offered) reply.add_data()->set_username(name);
  for (const char* name : {"line\nbreak", "bell\a"}) reply.add_data()->set_username(name);
  fake.AlwaysReply("GetAdminUserList", reply);
  const std::multiset<std::string> want(offered.begin(), offered.end());
  for (const std::string shell : {"bash", "zsh", "fish"}) {
    SCOPED_TRACE(shell);
    std::istringstream offers(Offers(shell, "REDIDORE admin delete -u "));
    std::multiset<std::string> got;
    for (std::string word; std::getline(offers, word);) {
      if (shell == "fish") {  // fish escapes what it inserts itself
        got.insert(word);
        continue;
      }
      // What the shell reads when the word is on the command line.
      RunOptions options;
      options.env = {{"WORD", word}, {"PATH", "/usr/bin:/bin"}};
      auto r = testkit::Run("/usr/bin/" + shell, {"-c", "eval \"set -- $WORD\"; printf %s \"$1\""},
                            options);
      EXPECT_EQ(r.status, 0) << word;
      got.insert(r.out);
    }
    EXPECT_EQ(got, want);
  }
  EXPECT_FALSE(std::filesystem::exists(ran));
}

// TAB waits for the manager about a second, then offers nothing.
TEST_F(CompletionTest, AManagerThatDoesNotAnswerGivesNothingSoon) {
  SaveLogin();
  fake.OnRequest("GetAdminUserList", [] { std::this_thread::sleep_for(std::chrono::seconds(6)); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Offers("bash", "REDIDORE admin delete -u b"), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(fake.Requests("GetAdminUserList").size(), 1u);
}

// Where a flag takes an ID or an activation code, zsh and fish show the name of what each one
// stands for beside it; bash offers the candidates alone.
TEST_F(CompletionTest, IdsAndCodesAreOfferedBesideTheirNames) {
  SaveLogin("tok");
  manager::WebManager::Network::ListFilterResponse networks;
  for (auto [id, name] : {std::pair{"113664", "office-lan"}, {"113665", "lab"}, {"213", "x"}}) {
    auto* entry = networks.add_data();
    entry->set_network_id(id);
    entry->set_network_name(name);
  }
  fake.AlwaysReply("GetNetworkList", networks);
  const std::map<std::string, std::string> offers = {
      {"bash", "113664\n113665\n"},
      {"zsh", "113664  -- office-lan\n113665  -- lab\n"},
      {"fish", "113664\toffice-lan\n113665\tlab\n"}};
  for (const auto& [shell, want] : offers) {
    SCOPED_TRACE(shell);
    std::string got = Offers(shell, "REDIDORE network delete --id 11", true);
    EXPECT_EQ(got, want);
  }
  // In a comma-separated list, the last ID is completed and those before it are kept.
  EXPECT_EQ(Offers("fish", "REDIDORE service-node update -j 113664,11", true),
            "113664,113665\tlab\n");
  auto lists = fake.Requests("GetNetworkList");
  ASSERT_EQ(lists.size(), 4u);  // one list call each time, not filtered by the ID typed
  EXPECT_TRUE(RequestIs(lists[0], "page: 1 page_size: 50"));

  // A listed node's activation code is its `id`; a node not yet activated has none.
  manager::WebManager::ServiceNode::ListFilterResponse nodes;
  for (auto [code, name] : {std::pair{"hQ7xK2mP", "sn-hq-1"}, {"", "sn-spare"}}) {
    auto* entry = nodes.add_data();
    entry->set_id(code);
    entry->mutable_config()->set_service_name(name);
    entry->mutable_config()->set_service_address("192.168.10.11");
  }
  fake.AlwaysReply("GetServiceNodeList", nodes);
  EXPECT_EQ(Offers("fish", "REDIDORE service-node info -c ", true), "hQ7xK2mP\tsn-hq-1\n");
  manager::WebManager::Audit::TemplateListResponse templates;
  auto* entry = templates.add_templates();
  entry->set_audit_id("10001");
  entry->set_audit_name("All events, three days");
  fake.AlwaysReply("AuditGetTemplateList", templates);
  EXPECT_EQ(Offers("zsh", "REDIDORE audit log -i 1", true), "10001  -- All events, three days\n");
}

// The manual page describes every command the help of the tree lists, found by walking it.
TEST_F(CompletionTest, ManualPageCoversEveryCommandOfTheTree) {
  const std::string page = Run({"__man"}).out;
  std::vector<std::vector<std::string>> pending = {{}};
  size_t commands = 0;
  while (!pending.empty()) {
    std::vector<std::string> path = pending.back();
    pending.pop_back();
    std::vector<std::string> args = path;
    args.push_back("--help");
    const std::string help = Run(args).out;
    const size_t list = help.find("Available Commands:\n");
    if (list == std::string::npos) {
      std::string title = "REDIDORE";  // as roff writes it, hyphens escaped
      for (const auto& word : path) {
        title += " ";
        for (char c : word) title += c == '-' ? std::string("\\-") : std::string(1, c);
      }
      EXPECT_NE(page.find(".SS \"" + title + "\""), std::string::npos) << title;
      ++commands;
      continue;
    }
    std::istringstream lines(help.substr(list + 20));
    for (std::string line; std::getline(lines, line) && line.starts_with("  ");) {
      const std::string word = line.substr(2, line.find(' ', 2) - 2);
      if (path.empty() && word == "help") continue;
      auto child = path;
      child.push_back(word);
      pending.push_back(child);
    }
  }
  EXPECT_GT(commands, 10u);

  // One command's section: a required flag carries its marker and an optional one does not; the
  // notes the help leaves out follow the flags.
  const size_t at = page.find(".SS \"REDIDORE user\\-group update\"\n");
  ASSERT_NE(at, std::string::npos);
  const std::string section = page.substr(at, page.find(".SS", at + 1) - at);
  const auto flagText = [&](const std::string& flag) {
    const size_t head = section.find(".B " + flag + " \\fIstring\\fR\n");
    if (head == std::string::npos) return "no flag " + flag;
    const size_t start = section.find('\n', head) + 1;
    return section.substr(start, section.find('\n', start) - start);
  };
  EXPECT_EQ(flagText("\\-g, \\-\\-group\\-name"),
            "(Required) Origin User group name to be updated (required)");
  EXPECT_EQ(flagText("\\-u, \\-\\-users"), "Users (comma\\-separated)");
  EXPECT_NE(section.find(".PP\n\\fBNote:\\fR Replaces the group's users, network groups and "
                         "access rule with what is given"),
            std::string::npos)
      << section;
  EXPECT_NE(section.find("An access rule is switched off unless \\-\\-enabled true"),
            std::string::npos);
  EXPECT_EQ(Run({"user-group", "update", "--help"}).out.find("Replaces"), std::string::npos);
  EXPECT_NE(page.find(".SH EXAMPLES\n"), std::string::npos);
}

}  // namespace
}  // namespace testkit
