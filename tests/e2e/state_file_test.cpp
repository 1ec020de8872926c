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
    for (const char* suffix : {"", "-wal", "-shm", "-audit"}) {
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
  for (const std::string& planted :
       {path + "-wal", path + "-shm", path + "-audit", dir + "/linked.db"}) {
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

// What a journal holds when the sandbox starts moves into the database, a last line cut short
// (by a power loss) left out; a line that is not a record is refused, naming it.
TEST(StateFile, WhatTheAuditJournalHoldsMovesIntoTheDatabase) {
  char pattern[] = "/tmp/redidore-state-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string path = dir + "/state.db", journal = path + "-audit";
  std::uint64_t next = 0, newest = 0;
  {
    auto opened = sandbox::StateStore::Open(path, sandbox::Seed(1700000000));
    ASSERT_TRUE(opened) << opened.error().message;
    next = opened->state.nextAudit;
    newest = opened->state.audit.back().id;
    ASSERT_EQ(opened->state.audit.front().id, 1u);
  }
  EXPECT_FALSE(fs::exists(journal)) << "made by the first record only, removed at a stop";

  sandbox::AuditRecord record;
  record.id = next;
  record.time = 1700000100;
  record.username = "admin";
  record.operation = "GetRegularUserList";
  record.ok = true;
  const std::uint64_t oldest = 1;
  // A record the database holds already: moved in by a transaction after which the sandbox
  // ended before it emptied the journal. It is not moved in again, nor what it pushed out.
  sandbox::AuditRecord moved = record;
  moved.id = newest;
  moved.operation = "MovedAlready";
  testkit::WriteWholeFile(journal, sandbox::JournalLine(moved, {2}) + "\n" +
                                       sandbox::JournalLine(record, {oldest}) +
                                       "\n{\"id\":" + std::to_string(next + 1) + ",\"ti");
  ASSERT_EQ(chmod(journal.c_str(), 0600), 0);
  {
    auto opened = sandbox::StateStore::Open(path, sandbox::Seed(1700000000));
    ASSERT_TRUE(opened) << opened.error().message;
    const auto& audit = opened->state.audit;
    ASSERT_FALSE(audit.empty());
    EXPECT_EQ(audit.back().id, next);
    EXPECT_EQ(audit.back().operation, "GetRegularUserList");
    EXPECT_TRUE(std::none_of(audit.begin(), audit.end(), [&](const auto& r) {
      return r.id == oldest;
    })) << "the record it pushed out";
    ASSERT_GE(audit.size(), 3u);
    EXPECT_EQ(audit[0].id, 2u) << "what the record moved already pushed out is there";
    EXPECT_NE(audit[audit.size() - 2].operation, "MovedAlready");
    EXPECT_EQ(testkit::ReadWholeFile(journal), "") << "moved, and the cut line gone";
  }
  EXPECT_FALSE(fs::exists(journal));

  for (const std::string& line :
       {std::string("{}"), std::string("[1]"), sandbox::JournalLine(record, {}).substr(1)}) {
    testkit::WriteWholeFile(journal, sandbox::JournalLine(record, {}) + "\n" + line + "\n");
    ASSERT_EQ(chmod(journal.c_str(), 0600), 0);
    const auto refused = sandbox::StateStore::Open(path, sandbox::Seed(1700000000));
    ASSERT_FALSE(refused) << line;
    EXPECT_TRUE(refused.error().message.starts_with("cannot read the state file " + path +
                                                    ": the audit journal " + journal + ": line 2"))
        << refused.error().message;
    EXPECT_EQ(refused.error().message.find('\n'), std::string::npos);
  }
  fs::remove_all(dir);
}

}  // namespace
