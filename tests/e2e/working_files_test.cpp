// The two files written into the working directory hold what the manager sent: the new users'
// passwords and the audit log. Neither may ever land anywhere but a regular file of our own.

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/cli_test.h"

namespace testkit {
namespace {

namespace fs = std::filesystem;
using RegularUser = manager::WebManager::RegularUser;
using Audit = manager::WebManager::Audit;

class WorkingFilesTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    SaveLogin();
    dir = fs::canonical(home).string() + "/work";
    fs::create_directory(dir);
    victim = home + "/victim";
    WriteFile(victim, "precious\n");
  }

  RunResult RunIn(const std::vector<std::string>& args, long long fileSizeLimit = -1) {
    RunOptions options;
    options.cwd = dir;
    options.fileSizeLimit = fileSizeLimit;
    return CliTest::Run(args, options);
  }

  RunResult Batch(const std::string& content, long long fileSizeLimit = -1) {
    RegularUser::CreateBatchContentResponse file;
    file.set_content(content);
    fake.Reply("ExportRegularUserCreateFile", file);
    return RunIn({"user", "create-batch", "-u", "p", "-c", "3"}, fileSizeLimit);
  }

  RunResult Export(const std::string& content, long long fileSizeLimit = -1) {
    Audit::ExportFileResponse reply;
    reply.set_content(content);
    fake.Reply("AuditExport", reply);
    return RunIn({"audit", "export-log"}, fileSizeLimit);
  }

  // Every name in the work folder, links and special files included.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs `args` in the work folder, stops the client as it starts writing a file there (when
  // the file exists and before its first byte is written), sends it SIGTERM and lets it go on.
  // `caught` tells whether that point was reached.
  RunResult SignalAtFirstWrite(const std::vector<std::string>& args, bool& caught) {
    caught = false;
    RunOptions options;
    options.cwd = dir;
    options.traced = true;
    options.whileRunning = [&](int pid) {
      caught = StopAtWriteInto(pid, dir + "/");
      if (!caught) return;
      kill(pid, SIGTERM);
      ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    };
    return CliTest::Run(args, options);
  }

  // Follows the system calls of the traced process `pid` (its first thread only) from its start
  // until it is about to write into a file whose path starts with `prefix`, and leaves it stopped
  // there. False when it ends first; it is then left to be waited for.
  static bool StopAtWriteInto(int pid, const std::string& prefix) {
    int deliver = 0;
    for (bool started = false;; started = true) {
      siginfo_t info{};
      if (waitid(P_PID, pid, &info, WEXITED | WSTOPPED | WNOWAIT) != 0 ||
          (info.si_code != CLD_TRAPPED && info.si_code != CLD_STOPPED)) {
        return false;
      }
      int status = 0;
      waitpid(pid, &status, 0);
      if (!started) {
        ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
      } else if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
        deliver = WSTOPSIG(status);  // a signal of its own, passed on
      } else {
        __ptrace_syscall_info call{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof call, &call) > 0 &&
            call.op == PTRACE_SYSCALL_INFO_ENTRY &&
            (call.entry.nr == SYS_write || call.entry.nr == SYS_pwrite64 ||
             call.entry.nr == SYS_writev)) {
          std::error_code error;
          const std::string fd = std::to_string(call.entry.args[0]);
          const fs::path target =
              fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + fd, error);
          if (!error && target.string().starts_with(prefix)) return true;
        }
      }
      if (ptrace(PTRACE_SYSCALL, pid, nullptr, deliver) != 0) return false;
      deliver = 0;
    }
  }

  std::string dir;
  std::string victim;  // a file outside the work folder, which nothing may reach through it
};

// The batch file's names for each second from now to `seconds` later.
std::vector<std::string> BatchNamesFromNow(int seconds) {
  std::vector<std::string> names;
  for (std::time_t t = std::time(nullptr), end = t + seconds; t <= end; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    char name[64];
    std::strftime(name, sizeof name, "user_batch_%Y-%m-%d_%H-%M-%S", &local);
    names.push_back(name);
  }
  return names;
}

// The time `t` shifted by `offset` seconds east of UTC, in `format`: the local time of a zone
// written out, without the system's zone data.
std::string TimeInZone(std::time_t t, long offset, const char* format) {
  const std::time_t shifted = t + offset;
  std::tm tm{};
  gmtime_r(&shifted, &tm);
  char text[64];
  return std::string(text, std::strftime(text, sizeof text, format, &tm));
}

mode_t Umask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

TEST_F(WorkingFilesTest, ABatchFileIsOwnerOnlyAndNeverReplacesAnything) {
  // Every name the run may choose is taken: an earlier batch's file, a link to a file elsewhere,
  // a dangling link and a FIFO. The batch goes to the next free name.
  std::vector<std::string> written;
  for (const std::string& stem : BatchNamesFromNow(3)) {
    WriteFile(dir + "/" + stem + ".txt", "earlier batch\n");
    fs::create_symlink(victim, dir + "/" + stem + "_2.txt");
    fs::create_symlink(home + "/nowhere", dir + "/" + stem + "_3.txt");
    ASSERT_EQ(mkfifo((dir + "/" + stem + "_4.txt").c_str(), 0600), 0);
    written.push_back(dir + "/" + stem + "_5.txt");
  }
  const std::vector<std::string> before = Names();

  auto r = Batch("name,password\np1,secret\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string path;
  for (const std::string& candidate : written) {
    if (fs::exists(candidate)) path = candidate;
  }
  ASSERT_NE(path, "") << r.out;
  EXPECT_EQ(r.out, std::string(kBatchLines) +
                       "Successfully exported user batch info to file: " + path + "\n");
  EXPECT_EQ(ReadFile(path), "name,password\np1,secret\n");
  struct stat info {};
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600 & ~Umask());

  // Nothing planted was touched, nothing was created through a link.
  std::vector<std::string> after = Names();
  std::erase(after, fs::path(path).filename().string());
  EXPECT_EQ(after, before);
  EXPECT_EQ(ReadFile(victim), "precious\n");
  EXPECT_FALSE(fs::exists(home + "/nowhere"));
  for (const std::string& name : after) {
    if (fs::is_regular_file(fs::symlink_status(dir + "/" + name))) {
      EXPECT_EQ(ReadFile(dir + "/" + name), "earlier batch\n") << name;
    }
  }
}

// The batch file's name and the dated error line are in the local time of the zone that TZ
// names, far from UTC either way.
TEST_F(WorkingFilesTest, TheBatchFileAndTheErrorLineAreInLocalTime) {
  struct Zone {
    const char* tz;
    long offset;  // seconds east of UTC
  };
  for (const Zone& zone : {Zone{"<+14>-14", 14 * 3600}, Zone{"<-0930>9:30", -(9 * 3600 + 1800)}}) {
    SCOPED_TRACE(zone.tz);
    for (const std::string& name : Names()) fs::remove(dir + "/" + name);
    RunOptions options;
    options.cwd = dir;
    options.env["TZ"] = zone.tz;
    // Every time the run may have read: from a second before it to a second after.
    const auto times = [&](const std::function<RunResult()>& run, const char* format) {
      const std::time_t before = std::time(nullptr);
      const RunResult r = run();
      std::vector<std::string> texts;
      for (std::time_t t = before - 1, end = std::time(nullptr) + 1; t <= end; ++t) {
        texts.push_back(TimeInZone(t, zone.offset, format));
      }
      return std::make_pair(r, texts);
    };

    RegularUser::CreateBatchContentResponse file;
    file.set_content("name,password\n");
    fake.Reply("ExportRegularUserCreateFile", file);
    const auto [batch, names] = times(
        [&] {
          return CliTest::Run({"user", "create-batch", "-u", "p", "-c", "3"}, options);
        },
        "user_batch_%Y-%m-%d_%H-%M-%S.txt");
    EXPECT_EQ(batch.status, 0) << batch.err;
    ASSERT_EQ(Names().size(), 1u);
    EXPECT_TRUE(std::ranges::count(names, Names()[0]) == 1) << Names()[0];

    fake.Fail("GetAdminUserList", grpc::StatusCode::INTERNAL, "down");
    const auto [failed, dates] = times(
        [&] {
          return CliTest::Run({"admin", "list"}, options);
        },
        "%Y/%m/%d %H:%M:%S ");
    EXPECT_FAILS_WITH(failed, "failed to get admin list: down");
    EXPECT_TRUE(std::ranges::count(dates, failed.err.substr(0, 20)) == 1) << failed.err;
  }
}

TEST_F(WorkingFilesTest, TwoBatchesInARowKeepBothFiles) {
  auto first = Batch("first\n");
  auto second = Batch("second\n");
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(first.out, second.out);
  const std::vector<std::string> names = Names();
  ASSERT_EQ(names.size(), 2u);
  std::vector<std::string> contents = {ReadFile(dir + "/" + names[0]),
                                       ReadFile(dir + "/" + names[1])};
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"first\n", "second\n"}));
}

TEST_F(WorkingFilesTest, ABatchFileThatCannotBeWrittenWholeIsRemoved) {
  auto r = Batch("name,password\np1,secret\n", /*fileSizeLimit=*/8);
  EXPECT_EQ(r.out, kBatchLines);
  const std::string text = ErrorText(r);
  EXPECT_TRUE(
      text.starts_with("failed to write user batch info to file: write " + dir + "/user_batch_"))
      << text;
  EXPECT_TRUE(text.ends_with(".txt: file too large")) << text;
  EXPECT_EQ(Names(), std::vector<std::string>{});
}

TEST_F(WorkingFilesTest, AnExportRefusesAnythingButARegularFile) {
  const std::string path = dir + "/audit_log.txt";
  struct Case {
    const char* what;
    void (*plant)(const std::string& path, const std::string& victim);
  };
  const Case cases[] = {
      {"a link to a file elsewhere",
       [](const std::string& p, const std::string& v) { fs::create_symlink(v, p); }},
      {"a dangling link",
       [](const std::string& p, const std::string& v) { fs::create_symlink(v + ".new", p); }},
      {"a FIFO", [](const std::string& p, const std::string&) { mkfifo(p.c_str(), 0600); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path);
    c.plant(path, victim);
    auto r = Export("new export\n");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.out, "");
    EXPECT_FAILS_WITH(r,
                      "failed to write audit log to file: open " + path + ": not a regular file");
    EXPECT_EQ(Names(), std::vector<std::string>{"audit_log.txt"});
    EXPECT_EQ(ReadFile(victim), "precious\n");
    EXPECT_FALSE(fs::exists(victim + ".new"));
  }
}

TEST_F(WorkingFilesTest, AFailedExportLeavesThePreviousOneWhole) {
  const std::string path = dir + "/audit_log.txt";
  const std::string previous(1000, 'p');
  ASSERT_EQ(Export(previous).status, 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  struct stat info {};
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  const ino_t inode = info.st_ino;

  auto r = Export(std::string(200 * 1000, 'n'), /*fileSizeLimit=*/100 * 1000);
  EXPECT_EQ(r.out, "");
  EXPECT_FAILS_WITH(r, "failed to write audit log to file: write " + path + ": file too large");
  EXPECT_EQ(ReadFile(path), previous);
  EXPECT_EQ(Names(), std::vector<std::string>{"audit_log.txt"}) << "no temporary file left";

  // A successful export replaces the file as a new one, keeping the old permission bits.
  ASSERT_EQ(Export("fresh\n").status, 0);
  EXPECT_EQ(ReadFile(path), "fresh\n");
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_NE(info.st_ino, inode);
  EXPECT_EQ(Names(), std::vector<std::string>{"audit_log.txt"});
}

// Makes the work folder refuse the client new files while it may still write the files there
// (as root, the client runs as nobody for that), with `options` running it there.
void RefuseNewFiles(const std::string& home, const std::string& dir, RunOptions& options) {
  options.cwd = dir;
  if (geteuid() == 0) {
    constexpr int kNobody = 65534;
    ASSERT_EQ(lchown(home.c_str(), kNobody, kNobody), 0);
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
      ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    }
    ASSERT_EQ(chown(dir.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    options.userId = options.groupId = kNobody;
  } else {
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  }
}

// An export into a folder where the client may not create a file, over an audit_log.txt it may
// write: the file is rewritten in place.
TEST_F(WorkingFilesTest, AnExportIntoAFolderThatRefusesNewFilesRewritesTheFileInPlace) {
  const std::string path = dir + "/audit_log.txt";
  WriteFile(path, std::string(1000, 'p'));
  RunOptions options;
  ASSERT_NO_FATAL_FAILURE(RefuseNewFiles(home, dir, options));
  const auto exportAs = [&](const std::string& content) {
    Audit::ExportFileResponse reply;
    reply.set_content(content);
    fake.Reply("AuditExport", reply);
    return CliTest::Run({"audit", "export-log"}, options);
  };

  EXPECT_SUCCEEDS_WITH(exportAs("new export\n"),
                       "Successfully exported log to file: " + path + "\n");
  EXPECT_EQ(ReadFile(path), "new export\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"audit_log.txt"});

  // A file it may not write either: the error names the file.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_FAILS_WITH(exportAs("refused\n"),
                    "failed to write audit log to file: open " + path + ": permission denied");
  EXPECT_EQ(ReadFile(path), "new export\n");
  chmod(dir.c_str(), 0755);
}

// A rewrite in place that the file-size limit cuts short fails before it overwrites any byte:
// the previous export is left whole, whether the new one would grow the file past the limit or
// the old one already reaches past it.
TEST_F(WorkingFilesTest, AnInPlaceRewriteThatCannotBeFinishedLeavesTheOldFileWhole) {
  const std::string path = dir + "/audit_log.txt";
  struct Case {
    size_t old, limit, size;
  };
  const Case cases[] = {{1000, 2000, 4000}, {200 * 1000, 100 * 1000, 150 * 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.old) + " bytes over a limit of " + std::to_string(c.limit));
    const std::string previous(c.old, 'p');
    WriteFile(path, previous);
    RunOptions options;
    ASSERT_NO_FATAL_FAILURE(RefuseNewFiles(home, dir, options));
    options.fileSizeLimit = static_cast<long long>(c.limit);
    Audit::ExportFileResponse reply;
    reply.set_content(std::string(c.size, 'n'));
    fake.Reply("AuditExport", reply);
    auto r = CliTest::Run({"audit", "export-log"}, options);
    EXPECT_EQ(r.out, "");
    EXPECT_FAILS_WITH(r, "failed to write audit log to file: write " + path + ": file too large");
    EXPECT_TRUE(ReadFile(path) == previous) << "the old file is not whole";
    EXPECT_EQ(fs::file_size(path), c.old);
    EXPECT_EQ(Names(), std::vector<std::string>{"audit_log.txt"});
    chmod(dir.c_str(), 0755);
  }
}

// A signal that ends the client, sent while it writes a file with the manager's bytes: it ends by
// that signal once the file is whole and in its place, never leaving a temporary or partial file.
TEST_F(WorkingFilesTest, AnEndingSignalWaitsUntilTheFileIsWhole) {
  const std::string content(4000 * 1000, 'x');  // a reply within the default 4 MiB limit
  struct Case {
    const char* what;
    std::vector<std::string> args;
    void (*reply)(FakeManager& fake, const std::string& content);
  };
  const Case cases[] = {
      {"an export",
       {"audit", "export-log"},
       [](FakeManager& fake, const std::string& content) {
         Audit::ExportFileResponse reply;
         reply.set_content(content);
         fake.Reply("AuditExport", reply);
       }},
      {"a batch file",
       {"user", "create-batch", "-u", "p", "-c", "3"},
       [](FakeManager& fake, const std::string& content) {
         RegularUser::CreateBatchContentResponse reply;
         reply.set_content(content);
         fake.Reply("ExportRegularUserCreateFile", reply);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : Names()) fs::remove(dir + "/" + name);
    c.reply(fake, content);
    bool caught = false;
    const RunResult r = SignalAtFirstWrite(c.args, caught);
    ASSERT_TRUE(caught) << "the client wrote no file: " << r.status << " " << r.err;
    EXPECT_EQ(r.signal, SIGTERM) << r.status << " " << r.err;
    const std::vector<std::string> names = Names();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_FALSE(names[0].starts_with(".")) << "a temporary file is left";
    EXPECT_TRUE(ReadFile(dir + "/" + names[0]) == content) << "the file is not whole";
  }

  // Outside a write, the signal ends the client at once, as it would without any file to keep.
  std::atomic<int> client = 0;
  fake.OnRequest("AuditExport", [&client] {
    while (client == 0) std::this_thread::yield();
    kill(client, SIGINT);
    std::this_thread::sleep_for(std::chrono::seconds(1));
  });
  Audit::ExportFileResponse reply;
  reply.set_content("late\n");
  fake.Reply("AuditExport", reply);
  RunOptions options;
  options.cwd = dir;
  options.whileRunning = [&client](int pid) { client = pid; };
  for (const std::string& name : Names()) fs::remove(dir + "/" + name);
  const RunResult r = CliTest::Run({"audit", "export-log"}, options);
  EXPECT_EQ(r.signal, SIGINT) << r.status << " " << r.err;
  EXPECT_EQ(Names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace testkit
