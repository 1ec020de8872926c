#include <algorithm>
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
  // What `shell` offers for the command line `line` (the cursor at its end), one per line, as it
  // would put them on the command line; with `described`, fish's offers keep their descriptions
  // after a tab. zsh shows what it lists: a candidate's display text when the script gives one.
  // bash is given the words as it splits them, at blanks and at runs of colons. Sets `took`.
  std::string Offers(const std::string& shell, const std::string& line, bool described = false) {
    const std::string script = home + "/completion." + shell;
    if (!std::filesystem::exists(script)) {  // written once a test
      auto printed = Run({"completion", shell});
      EXPECT_EQ(printed.status, 0) << printed.err;
      WriteFile(script, printed.out);
    }

    std::string driver;
    if (shell == "bash") {
      // The function the script registers for REDIDORE, called as bash's completion would.
      driver = "source " + script + "\nread -ra blanks <<< \"$LINE\"\nCOMP_WORDS=()\n" +
               "for w in \"${blanks[@]}\"; do\n"
               "  while [[ $w =~ ^([^:]*)(:+)(.*)$ ]]; do\n"
               "    [[ -n ${BASH_REMATCH[1]} ]] && COMP_WORDS+=(\"${BASH_REMATCH[1]}\")\n"
               "    COMP_WORDS+=(\"${BASH_REMATCH[2]}\") w=${BASH_REMATCH[3]}\n"
               "  done\n  [[ -n $w ]] && COMP_WORDS+=(\"$w\")\ndone\n"
               "[[ $LINE == *' ' ]] && COMP_WORDS+=('')\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n" +
               "COMP_LINE=$LINE COMP_POINT=${#LINE}\n" +
               "set -- $(complete -p REDIDORE)\nstart=$EPOCHREALTIME\n\"${@: -2:1}\"\n" +
               "echo $start $EPOCHREALTIME > ~/took\n" +
               "((${#COMPREPLY[@]})) && printf '%s\\n' \"${COMPREPLY[@]}\"\ntrue\n";
    } else if (shell == "zsh") {
      // compinit registers the script's function; compadd is stood in for by a printer.
      driver = "zmodload zsh/datetime\nautoload -U compinit && compinit -u -D\nsource " + script +
               "\n" + "[[ $_comps[REDIDORE] == _REDIDORE ]] || echo not-registered\n" +
               "compadd() {\n  setopt localoptions noksharrays\n  local display_\n"
               "  while [[ $1 != -- ]]; do [[ $1 == -d ]] && display_=$2; shift; done; shift\n"
               "  if [[ -n $display_ ]]; then printf '%s\\n' \"${(@P)display_}\"\n"
               "  else (($#)) && printf '%s\\n' \"$@\"; fi\n}\n" +
               "words=(${=LINE})\n[[ $LINE == *' ' ]] && words+=('')\nCURRENT=${#words}\n" +
               "start=$EPOCHREALTIME\n_REDIDORE\necho $start $EPOCHREALTIME > ~/took\ntrue\n";
    } else {
      driver = "source " + script + "\nset start (date +%s.%N)\ncomplete -C --escape \"$LINE\"" +
               (described ? "" : " | string split -f1 \\t") +
               "\necho $start (date +%s.%N) > ~/took\ntrue\n";
    }
    RunOptions options;
    options.env = {
        {"HOME", home}, {"LINE", line}, {"PATH", ClientCommandDir(home) + ":/usr/bin:/bin"}};
    options.input = driver;
    // Only the script under test: fish would otherwise also load a completion of REDIDORE
    // installed on the machine (a package's, in its vendor folder), and then ask for every name
    // twice. bash and zsh load only what the driver sources.
    const std::vector<std::string> args =
        shell == "fish" ? std::vector<std::string>{"--no-config"} : std::vector<std::string>{};
    auto r = testkit::Run("/usr/bin/" + shell, args, options);
    EXPECT_EQ(r.err, "") << shell;
    EXPECT_EQ(r.status, 0) << shell;
    double start = 0, end = 0;
    std::istringstream(ReadFile(home + "/took")) >> start >> end;
    took = std::chrono::duration<double>(end - start);
    return r.out;
  }

  // How long the shell took over the last completion, its own start left out.
  std::chrono::duration<double> took{};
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
      // nor a flag, though it begins with a dash; a flag is offered by its own name alone.
      {"REDIDORE user create -u -h", ""},
      {"REDIDORE user create -t -", ""},
      {"REDIDORE user create -t s", "shortTerm\n"},
      {"REDIDORE user create -h", "-h\n"},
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
// character is not offered at all. fish inserts a leading '~' unescaped, so it offers such a name
// only once the word typed begins with an escape.
TEST_F(CompletionTest, NamesFromTheManagerAreNeverRun) {
  SaveLogin();
  const std::string ran = home + "/ran";
  const std::vector<std::string> offered = {"$(touch${IFS}" + ran + ")",
                                            "a;touch>" + ran,
                                            "x`touch${IFS}" + ran + "`",
                                            "/*",
                                            "~root",
                                            "=ls"};
  AdminUser::ListFilterResponse reply;
  for (const std::string& name : offered) reply.add_data()->set_username(name);
  for (const char* name : {"line\nbreak", "bell\a", "rlo\u202e"})
    reply.add_data()->set_username(name);
  fake.AlwaysReply("GetAdminUserList", reply);
  // What the shell reads when the word is on the command line.
  const auto readBack = [](const std::string& shell, const std::string& word) {
    RunOptions options;
    options.env = {{"WORD", word}, {"PATH", "/usr/bin:/bin"}};
    auto r = testkit::Run("/usr/bin/" + shell,
                          {"-c", shell == "fish" ? "eval \"printf %s $WORD\""
                                                 : "eval \"set -- $WORD\"; printf %s \"$1\""},
                          options);
    EXPECT_EQ(r.status, 0) << word;
    return r.out;
  };
  for (const std::string shell : {"bash", "zsh", "fish"}) {
    SCOPED_TRACE(shell);
    std::istringstream offers(Offers(shell, "REDIDORE admin delete -u "));
    std::multiset<std::string> got, want(offered.begin(), offered.end());
    for (std::string word; std::getline(offers, word);) got.insert(readBack(shell, word));
    if (shell == "fish") want.erase("~root");
    EXPECT_EQ(got, want);
  }
  EXPECT_EQ(Offers("fish", "REDIDORE admin delete -u \\~"), "\\~root\n");
  EXPECT_EQ(readBack("fish", "\\~root"), "~root");
  EXPECT_FALSE(std::filesystem::exists(ran));
}

// TAB waits for the manager about a second, then offers nothing.
TEST_F(CompletionTest, AManagerThatDoesNotAnswerGivesNothingSoon) {
  SaveLogin();
  static constexpr std::chrono::seconds kSilence(6);
  fake.OnRequest("GetAdminUserList", [] { std::this_thread::sleep_for(kSilence); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Offers("bash", "REDIDORE admin delete -u b"), "");
  // Under an emulator, anything short of the manager's silence shows that TAB did not wait it out.
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::min<std::chrono::milliseconds>(TimeBound(std::chrono::seconds(4)), kSilence));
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

// Every kind of ID and code, alone or in a comma-separated list, is offered beside the name of
// what it stands for in zsh and fish, and alone in bash.
TEST_F(CompletionTest, EveryKindOfIdIsOfferedBesideItsName) {
  SaveLogin();
  manager::WebManager::Network::ListFilterResponse networks;
  networks.add_data()->set_network_id("113664");
  networks.mutable_data(0)->set_network_name("office-lan");
  fake.AlwaysReply("GetNetworkList", networks);
  manager::WebManager::NetworkGroup::ListFilterResponse groups;
  groups.add_data()->set_group_id("7");
  groups.mutable_data(0)->set_group_name("headquarters");
  fake.AlwaysReply("GetNetworkGroupList", groups);
  manager::WebManager::ServiceNode::ListFilterResponse nodes;
  nodes.add_data()->set_id("hQ7xK2mP");
  nodes.mutable_data(0)->mutable_config()->set_service_name("sn-hq-1");
  fake.AlwaysReply("GetServiceNodeList", nodes);
  manager::WebManager::Audit::TemplateListResponse templates;
  templates.add_templates()->set_audit_id("10001");
  templates.mutable_templates(0)->set_audit_name("All events");
  fake.AlwaysReply("AuditGetTemplateList", templates);
  struct Case {
    std::string line, value, name, bash;  // bash quotes the comma of a list
  };
  const Case cases[] = {
      {"REDIDORE network delete --id ", "113664", "office-lan", "113664"},
      {"REDIDORE network-group create -n 1,", "1,113664", "office-lan", "1\\,113664"},
      {"REDIDORE network-group delete -i ", "7", "headquarters", "7"},
      {"REDIDORE user-group create -n 1,", "1,7", "headquarters", "1\\,7"},
      {"REDIDORE service-node info -c ", "hQ7xK2mP", "sn-hq-1", "hQ7xK2mP"},
      {"REDIDORE audit delete-template -i ", "10001", "All events", "10001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Offers("bash", c.line), c.bash + "\n");
    EXPECT_EQ(Offers("zsh", c.line), c.value + "  -- " + c.name + "\n");
    EXPECT_EQ(Offers("fish", c.line, true), c.value + "\t" + c.name + "\n");
  }
}

// Whatever the manager holds, TAB answers at once: a name over 256 bytes is not offered, a list
// of more than 1000 candidates is not offered at all, and a long name beside an ID is cut.
TEST_F(CompletionTest, LongNamesAndLongListsAreLeftOutSoTabAnswersAtOnce) {
  SaveLogin();
  const auto name = [](size_t size, char fill) {
    return std::string(1, 'a').append(size - 1, fill);
  };
  const std::string longest = name(256, 'x');
  AdminUser::ListFilterResponse admins;
  for (const std::string& each : {longest, name(257, 'y'), name(1 << 20, 'z')}) {
    admins.add_data()->set_username(each);
  }
  fake.AlwaysReply("GetAdminUserList", admins);
  for (const std::string shell : {"bash", "zsh", "fish"}) {
    SCOPED_TRACE(shell);
    EXPECT_EQ(Offers(shell, "REDIDORE admin delete -u a"), longest + "\n");
    EXPECT_LT(took, TimeBound(std::chrono::seconds(2)));
  }

  // 1000 candidates are offered, 1001 are not, whatever page size was asked for.
  manager::WebManager::RegularUser::ListFilterResponse users;
  for (int i = 0; i < 1001; ++i) {
    std::string user = std::to_string(i);
    users.add_data()->set_username(user.append(256 - user.size(), 'u'));
  }
  fake.Reply("GetRegularUserList", users);
  EXPECT_EQ(Offers("bash", "REDIDORE user delete -u "), "");
  users.mutable_data()->RemoveLast();
  fake.AlwaysReply("GetRegularUserList", users);
  for (const std::string shell : {"bash", "zsh", "fish"}) {
    SCOPED_TRACE(shell);
    const std::string offers = Offers(shell, "REDIDORE user delete -u ");
    EXPECT_EQ(std::count(offers.begin(), offers.end(), '\n'), 1000);
    EXPECT_LT(took, TimeBound(std::chrono::seconds(2)));
  }

  // The name beside an ID is cut at a character boundary within 256 bytes.
  manager::WebManager::Network::ListFilterResponse networks;
  networks.add_data()->set_network_id("113664");
  networks.mutable_data(0)->set_network_name(
      std::string(255, 'n').append("\u00e9").append(1 << 20, 'n'));
  fake.AlwaysReply("GetNetworkList", networks);
  EXPECT_EQ(Offers("fish", "REDIDORE network delete --id ", true),
            "113664\t" + std::string(255, 'n') + "...\n");
}

// bash splits the word being completed at colons and replaces only what follows the last one:
// a name holding colons is still completed whole, each offer being the rest after the colon.
TEST_F(CompletionTest, NamesHoldingColonsAreCompletedWhole) {
  SaveLogin();
  AdminUser::ListFilterResponse admins;
  for (const char* name : {"db:main", "db:main:replica", "db:test", ":x"}) {
    admins.add_data()->set_username(name);
  }
  fake.AlwaysReply("GetAdminUserList", admins);
  struct Case {
    std::string typed, bash, others;
  };
  const Case cases[] = {
      {"db", "db:main\ndb:main:replica\ndb:test\n", "db:main\ndb:main:replica\ndb:test\n"},
      {"db:", "main\nmain:replica\ntest\n", "db:main\ndb:main:replica\ndb:test\n"},
      {"db:main:", "replica\n", "db:main:replica\n"},
      {"db:t", "test\n", "db:test\n"},
      {":", "x\n", ":x\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(Offers("bash", "REDIDORE admin delete -u " + c.typed), c.bash);
    EXPECT_TRUE(RequestIs(fake.Requests("GetAdminUserList").back(),
                          "page: 1 page_size: 50 filter_name: \"" + c.typed + "\""));
    for (const std::string shell : {"zsh", "fish"}) {
      EXPECT_EQ(Offers(shell, "REDIDORE admin delete -u " + c.typed), c.others) << shell;
    }
  }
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
