// The sandbox's state database holds passwords and session tokens: it is made owner-only
// whatever the umask, leaves nothing beside it once closed, and never writes through anything
// that someone placed at the names of its files.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "sandbox/state.h"
#include "sandbox/state_db.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(StateFile, MadeOwnerOnlyAndNeverThroughWhatWasPlaced) {
  char pattern[] = "/tmp/redidore-state-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string path = dir + "/state.db";
  const std::string victim = dir + "/victim";
  testkit::WriteWholeFile(victim, "precious\n");

  const mode_t umask_ = umask(0);
  {
    auto opened = sandbox::StateStore::Open(path, sandbox::Seed(1700000000));
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(opened->how, "new");
    for (const char* suffix : {"", "-wal", "-shm"}) {
      struct stat info {};
      if (lstat((path + suffix).c_str(), &info) != 0) continue;
      EXPECT_TRUE(S_ISREG(info.st_mode)) << suffix;
      EXPECT_EQ(info.st_mode & 07777, 0600u) << suffix;
      EXPECT_EQ(info.st_uid, geteuid()) << suffix;
    }
  }
  umask(umask_);
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"state.db", "victim"}));

  // Links planted at the names of the log and of the database are not followed.
  for (const std::string& planted : {path + "-wal", path + "-shm", dir + "/linked.db"}) {
    ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
    const std::string state = planted.ends_with("linked.db") ? planted : path;
    const auto refused = sandbox::StateStore::Open(state, sandbox::Seed(1700000000));
    ASSERT_FALSE(refused) << planted;
    EXPECT_EQ(refused.error().message,
              "cannot use the state file " + planted +
                  (state == path ? ": not a regular file"
                                 : ": it is a symbolic link, which is not followed"));
    EXPECT_EQ(testkit::ReadWholeFile(victim), "precious\n");
    EXPECT_TRUE(fs::is_symlink(planted));
    fs::remove(planted);
  }
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"state.db", "victim"}));
  fs::remove_all(dir);
}

}  // namespace
