// The sandbox's state file holds passwords and session tokens: it is saved owner-only, and never
// through anything that someone else placed next to it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sandbox/state.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;

TEST(StateFile, SavingTakesNothingPlacedNextToIt) {
  char pattern[] = "/tmp/redidore-state-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string path = dir + "/state.json";
  const std::string victim = dir + "/victim";
  // A name a saver could predict: the state file's name with a suffix and the process id.
  const std::string planted = path + ".tmp" + std::to_string(getpid());

  struct Case {
    const char* what;
    // False plants a world-writable file at the predictable name, true a link that would lead a
    // write through that name into victim.
    bool link;
  };
  for (const Case c : {Case{"a file of another user that anyone may write", false},
                       Case{"a link to a file elsewhere", true}}) {
    SCOPED_TRACE(c.what);
    // The unnamed stream is destroyed at the end of the statement, so the text is written out
    // before Save runs.
    std::ofstream(victim) << "precious\n";
    if (c.link) {
      ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
    } else {
      std::ofstream(planted) << "planted\n";
      // Set by chmod because the umask would trim the mode that a newly created file gets.
      ASSERT_EQ(chmod(planted.c_str(), 0666), 0);
      // Giving a file away takes root; for other users the planted file stays their own.
      if (geteuid() == 0) {
        ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
      }
    }

    // Save's result is true on an error, so ASSERT_FALSE asks for success.
    ASSERT_FALSE(sandbox::Save(path, sandbox::Seed(1700000000)));

    struct stat info {};
    // lstat does not follow links, so a link left at path would fail the regular-file check.
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, geteuid());
    const auto loaded = sandbox::Load(path);
    EXPECT_TRUE(loaded) << loaded.error().message;

    EXPECT_EQ(testkit::ReadWholeFile(victim), "precious\n");
    if (c.link) {
      EXPECT_TRUE(fs::is_symlink(planted) && fs::read_symlink(planted) == victim);
    } else {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(planted)));
      EXPECT_EQ(testkit::ReadWholeFile(planted), "planted\n");
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"state.json", fs::path(planted).filename(), "victim"}))
        << "no temporary file left";
    // Frees both names for the next case, since symlink fails on a name that exists. When planted
    // is a link, remove takes the link and leaves victim.
    fs::remove(planted);
    fs::remove(path);
  }
  fs::remove_all(dir);
}

}  // namespace
