#include <string>
#include <vector>

#include "tests/e2e/cli_test.h"

namespace testkit {
namespace {

// The manual page as `__man` prints it at build time, dated by SOURCE_DATE_EPOCH.
class ManPageTest : public CliTest {
 protected:
  RunResult Page(const std::string& epoch) {
    RunOptions options;
    options.env = {{"SOURCE_DATE_EPOCH", epoch}};
    return Run({"__man"}, options);
  }

  // The section of one command, from its heading to the next.
  static std::string Section(const std::string& page, const std::string& title) {
    const size_t at = page.find(".SS \"" + title + "\"\n");
    if (at == std::string::npos) return "no section " + title;
    return page.substr(at, page.find(".SS", at + 1) - at);
  }
};

// The header says what the program is, in the words apropos is asked; the footer carries the
// version and the build's date; SEE ALSO names the sandbox's page and the completion scripts.
TEST_F(ManPageTest, HeaderFooterAndSeeAlso) {
  auto r = Page("1796083200");  // 2026-12-01 00:00:00 UTC
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(
      ".TH REDIDORE 1 \"2026-12-01\" \"REDIDORE 25.0.6.322\" \"User Commands\"\n"))
      << r.out.substr(0, 100);
  EXPECT_NE(r.out.find(".SH NAME\nREDIDORE \\- command\\-line administration client of the "
                       "network\\-access manager"),
            std::string::npos);
  const size_t seeAlso = r.out.find(".SH SEE ALSO\n.BR REDIDORE\\-sandbox (1)");
  ASSERT_NE(seeAlso, std::string::npos);
  for (const char* script : {"/usr/share/bash\\-completion/completions/REDIDORE",
                             "/usr/share/zsh/vendor\\-completions/_REDIDORE",
                             "/usr/share/fish/vendor_completions.d/REDIDORE.fish"}) {
    EXPECT_NE(r.out.find(script, seeAlso), std::string::npos) << script;
  }

  EXPECT_NE(Page("4102444800").out.find("\"2100-01-01\""), std::string::npos);
  for (const char* bad : {"", "tomorrow", "-1", "1796083200x", "99999999999999999999"}) {
    EXPECT_FAILS_WITH(Page(bad), std::string("invalid SOURCE_DATE_EPOCH \"") + bad +
                                     "\": not a number of seconds");
  }
}

// A flag that accepts a fixed set of values lists them under its entry: the set completion
// offers, in its order.
TEST_F(ManPageTest, FlagsListTheValuesTheyAccept) {
  const std::string page = Page("1796083200").out;
  struct Case {
    std::string command, flag, values;
  };
  const std::vector<Case> cases = {
      {"REDIDORE audit log", "\\-t, \\-\\-timespan",
       "Values: \\fBthreeDay\\fR, \\fBoneWeek\\fR, \\fBoneMonth\\fR, \\fBselfDefine\\fR."},
      {"REDIDORE audit log", "\\-\\-risk\\-level",
       "Values: \\fBall\\fR, \\fBhigh\\fR, \\fBmid\\fR, \\fBlow\\fR, \\fBnormal\\fR."},
      {"REDIDORE user create", "\\-t, \\-\\-user\\-type",
       "Values: \\fBregular\\fR, \\fBshortTerm\\fR."},
      {"REDIDORE user create\\-access\\-control", "\\-t, \\-\\-limit\\-type",
       "Values: \\fBunlimited\\fR, \\fBquota\\-based\\fR, \\fBmetered\\fR."},
      {"REDIDORE service\\-node toggle", "\\-t, \\-\\-toggle", "Values: \\fBon\\fR, \\fBoff\\fR."},
      {"REDIDORE admin create", "\\-f, \\-\\-first", "Value: \\fBtrue\\fR."},
  };
  for (const Case& c : cases) {
    const std::string section = Section(page, c.command);
    const size_t entry = section.find(".B " + c.flag + " \\fI");
    ASSERT_NE(entry, std::string::npos) << c.command << " " << c.flag << "\n" << section;
    const size_t next = section.find(".TP", entry);
    EXPECT_NE(section.substr(entry, next - entry).find(".br\n" + c.values + "\n"),
              std::string::npos)
        << section.substr(entry, next - entry);
  }
  // A flag without a fixed set lists none.
  const std::string section = Section(page, "REDIDORE user create");
  const size_t entry = section.find(".B \\-u, \\-\\-username");
  EXPECT_EQ(section.substr(entry, section.find(".TP", entry) - entry).find("Value"),
            std::string::npos);
}

// Each command that asks on standard input says so under its entry, and how a script answers;
// the others say nothing of the kind.
TEST_F(ManPageTest, CommandsThatAskSaySoAndHowAScriptAnswers) {
  const std::string page = Page("1796083200").out;
  const std::vector<std::string> asking = {
      "REDIDORE login", "REDIDORE admin create", "REDIDORE admin retrieve\\-pwd",
      "REDIDORE admin modify\\-email", "REDIDORE network create"};
  for (const std::string& command : asking) {
    const std::string section = Section(page, command);
    EXPECT_NE(section.find("\\fBNote:\\fR Asks on standard input"), std::string::npos) << section;
    EXPECT_NE(section.find("A script writes the"), std::string::npos) << section;
    EXPECT_NE(section.find("error reading input: EOF"), std::string::npos) << section;
  }
  EXPECT_NE(Section(page, "REDIDORE network create")
                .find("this chooses the first method:\n.RS\n.nf\n"
                      "echo 1 | REDIDORE network create \\-n branch \\-s 10.1.0.0/16\n.fi\n.RE\n"
                      ".PP\nWhen standard input ends"),
            std::string::npos);
  size_t notes = 0;
  for (size_t at = page.find("Asks on standard input"); at != std::string::npos;
       at = page.find("Asks on standard input", at + 1)) {
    ++notes;
  }
  EXPECT_EQ(notes, asking.size());
}

// The service-node commands take a node by its activation code: the list says which column
// shows it.
TEST_F(ManPageTest, ServiceNodeListSaysWhichColumnIsTheActivationCode) {
  EXPECT_NE(Section(Page("1796083200").out, "REDIDORE service\\-node list")
                .find("The SERVICE NODE ID column shows each node's activation code, which the "
                      "other service\\-node commands take as \\-\\-code"),
            std::string::npos);
}

}  // namespace
}  // namespace testkit
