// The two files written into the working directory hold what the manager sent: the new users'
// passwords and the audit log. Neither may ever land anywhere but a regular file of our own.

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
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

  // Runs `args` in the work folder and stops the client as soon as a file appears there. When it
  // is still writing then (a hidden temporary file is there, or a file is not yet `size` bytes
  // long), `caught` is set and SIGTERM is sent before the client goes on.
  RunResult SignalMidWrite(const std::vector<std::string>& args, size_t size, bool& caught) {
    caught = false;
    const int watch = inotify_init1(IN_CLOEXEC);
    EXPECT_GE(inotify_add_watch(watch, dir.c_str(), IN_CREATE), 0);
    RunOptions options;
    options.cwd = dir;
    options.whileRunning = [&](int pid) {
      pollfd ready{watch, POLLIN, 0};
      if (poll(&ready, 1, 20000) != 1) return;
      kill(pid, SIGSTOP);
      siginfo_t info{};
      if (waitid(P_PID, pid, &info, WSTOPPED | WEXITED | WNOWAIT) != 0) return;
      if (info.si_code != CLD_STOPPED) return;
      for (const auto& entry : fs::directory_iterator(dir)) {
        std::error_code error;
        if (entry.path().filename().string().starts_with(".") || entry.file_size(error) < size) {
          caught = true;
        }
      }
      if (caught) kill(pid, SIGTERM);
      kill(pid, SIGCONT);
    };
    RunResult r = CliTest::Run(args, options);
    close(watch);
    return r;
  }

  std::string dir;
  std::string victim = home + "/victim";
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

// An export into a folder where the client may not create a file, over an audit_log.txt it may
// write: the file is rewritten in place. As root, the client runs as nobody for that.
TEST_F(WorkingFilesTest, AnExportIntoAFolderThatRefusesNewFilesRewritesTheFileInPlace) {
  const std::string path = dir + "/audit_log.txt";
  WriteFile(path, std::string(1000, 'p'));
  RunOptions options;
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
    // The client is stopped as the file appears; on a fast idle machine it is often done
    // already (about one try in ten catches it), so it gets many tries.
    bool caught = false;
    RunResult r;
    for (int attempt = 0; attempt < 100 && !caught; ++attempt) {
      for (const std::string& name : Names()) fs::remove(dir + "/" + name);
      c.reply(fake, content);
      r = SignalMidWrite(c.args, content.size(), caught);
    }
    ASSERT_TRUE(caught) << "the client was never stopped in the middle of a write";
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
