#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <string>
#include <thread>

#include "kx.modules/log/log.h"
#include "tests/unit/log_test_util.h"

namespace kx::log {
namespace {

using testing_util::CaptureStderr;
using testing_util::ReadFile;
using testing_util::TempDir;

class LoggerTest : public ::testing::Test {
 protected:
  // Repeats the naming rule that newLogger applies to its directory and name, so the two must
  // change together or the tests look at the wrong file.
  std::string File(const std::string& name) const {
    return dir_.path() + "/ORXLogger_" + name + ".log";
  }
  // The file's lines with the time text replaced by T.
  std::string Lines(const std::string& name) const {
    // Accepts both Z and a numeric offset, so the expected text does not depend on the machine's
    // time zone: 2024-01-02T03:04:05+02:00 becomes T.
    static const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))");
    return std::regex_replace(ReadFile(File(name)), time, "T");
  }

  // GoogleTest builds a new fixture for each test, so tests can reuse the name "rlog" without
  // reading one another's entries.
  TempDir dir_;
};

// The same five calls go to four loggers, so the differences between the files come from the
// loggers alone: alog starts at debug, rlog and elog at info, plog at warn.
TEST_F(LoggerTest, EachLoggerWritesOnlyWhatItsThresholdLetsThrough) {
  const std::shared_ptr<ORXLogger> rlog = newLogger("rlog", dir_.path());
  const std::shared_ptr<ORXLogger> alog = newLogger("alog", dir_.path());
  const std::shared_ptr<ORXLogger> plog = newLogger("plog", dir_.path());
  const std::shared_ptr<ORXLogger> elog = newLogger("elog", dir_.path());
  for (ORXLogger* l : {rlog.get(), alog.get(), plog.get(), elog.get()}) {
    l->Tracef("trace %d", 6);
    l->Debugf("debug %d", 5);
    l->Info("info ", 4);
    l->Warn("warn");
    l->Errorf("error %s", "2");
  }
  EXPECT_EQ(Lines("rlog"), "[INFO ][T]: info 4 \n[WARN ][T]: warn \n[ERROR][T]: error 2 \n");
  EXPECT_EQ(Lines("alog"),
            "[DEBUG][T]: debug 5 \n[INFO ][T]: info 4 \n[WARN ][T]: warn \n[ERROR][T]: error 2 \n");
  // The caller text changes with the source position, so it is matched by pattern. MatchesRegex
  // must match the whole file, so a stray info line before or after would fail.
  EXPECT_THAT(Lines("plog"), ::testing::MatchesRegex(R"(\[WARN \]\[T\]: warn \(Caller:[^)]+\)
\[ERROR\]\[T\]: error 2 \(Caller:[^)]+\)
)"));
  // The JSON form sorts its keys and spells the level "warning" in full, where the text form has
  // WARN.
  EXPECT_EQ(Lines("elog"),
            "{\n  \"level\": \"info\",\n  \"msg\": \"info 4\",\n  \"prefix\": \"ORXLogger\",\n"
            "  \"time\": \"T\"\n}\n"
            "{\n  \"level\": \"warning\",\n  \"msg\": \"warn\",\n  \"prefix\": \"ORXLogger\",\n"
            "  \"time\": \"T\"\n}\n"
            "{\n  \"level\": \"error\",\n  \"msg\": \"error 2\",\n  \"prefix\": \"ORXLogger\",\n"
            "  \"time\": \"T\"\n}\n");
}

TEST_F(LoggerTest, ThresholdCanBeChanged) {
  const std::shared_ptr<ORXLogger> rlog = newLogger("rlog", dir_.path());
  rlog->setFileLogLevel(Level::kError);
  rlog->Warn("dropped");
  rlog->Error("kept");
  // Lowering the threshold affects later entries only; the warning dropped above does not come
  // back.
  rlog->setFileLogLevel(Level::kTrace);
  rlog->Trace("kept too");
  EXPECT_EQ(Lines("rlog"), "[ERROR][T]: kept \n[TRACE][T]: kept too \n");
}

TEST_F(LoggerTest, PlainFormsJoinTheirValues) {
  EXPECT_EQ(Sprint("a", "b"), "ab");
  // A space goes between two neighbours only when neither is a string: 1 and 2 are parted, 2, "x"
  // and 3 are not, and 3, 4.5 and true are.
  EXPECT_EQ(Sprint(1, 2, "x", 3, 4.5, true), "1 2x3 4.5 true");
  EXPECT_EQ(Sprint(std::string("n="), 7u, Error{"e"}), "n=7 e");
}

TEST_F(LoggerTest, BelowTheThresholdNoFileIsCreated) {
  const std::shared_ptr<ORXLogger> rlog = newLogger("rlog", dir_.path());
  rlog->Debug("nothing");
  struct stat st;
  // A nonzero stat means the name does not exist: making the logger and dropping an entry both
  // leave the directory without the file.
  EXPECT_NE(stat(File("rlog").c_str(), &st), 0);
}

TEST_F(LoggerTest, FileIsAppendedToAndRecreatedAfterRemoval) {
  // With no mask, the mode found is the mode the logger asked for. Under 022, a request for 0666
  // would also show up as 0644 and hide the difference.
  const mode_t old_mask = umask(0);
  const std::shared_ptr<ORXLogger> rlog = newLogger("rlog", dir_.path());
  rlog->Info("one");
  rlog->Info("two");
  EXPECT_EQ(Lines("rlog"), "[INFO ][T]: one \n[INFO ][T]: two \n");
  struct stat st;
  ASSERT_EQ(stat(File("rlog").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // The logger stays alive across the removal. Writing through a descriptor opened earlier would
  // put "three" into the unlinked file, and the name would stay missing.
  ASSERT_EQ(unlink(File("rlog").c_str()), 0);
  rlog->Info("three");
  EXPECT_EQ(Lines("rlog"), "[INFO ][T]: three \n");
  umask(old_mask);
}

// Each folder made on the way, under masks that keep the group's bits and that keep none.
TEST_F(LoggerTest, MissingDirectoriesAreCreatedWithMode0777LessTheUmask) {
  for (const mode_t mask : {022, 002, 077}) {
    SCOPED_TRACE(mask);
    const std::string top = dir_.path() + "/a" + std::to_string(mask);
    const std::string dir = top + "/b";
    const mode_t old_mask = umask(mask);
    Result<std::shared_ptr<logFileWriter>> w = newFileWriter(dir + "/x.log");
    umask(old_mask);
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w.value()->logPath, dir);
    EXPECT_EQ(w.value()->logFile, dir + "/x.log");
    for (const std::string& folder : {top, dir}) {
      struct stat st;
      ASSERT_EQ(stat(folder.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0777u & ~mask) << folder;
    }
    struct stat st;
    EXPECT_NE(stat((dir + "/x.log").c_str(), &st), 0) << "no file before the first entry";
  }
}

TEST_F(LoggerTest, AFailedWriteIsReportedOnStderrAndTheCallReturns) {
  const std::shared_ptr<ORXLogger> rlog = newLogger("rlog", dir_.path());
  // Unlike missing permissions, this obstacle also stops root, so the result is the same for every
  // user.
  ASSERT_EQ(mkdir(File("rlog").c_str(), 0755), 0);  // a directory where the file should be
  const std::string err = CaptureStderr([&] { rlog->Info("lost"); });
  EXPECT_EQ(err, "Failed to write to log, can't open file: path = " + File("rlog") +
                     ", err = open " + File("rlog") + ": is a directory\n");
}

TEST_F(LoggerTest, OnlyARegularFileIsWrittenAndNothingBlocksAnEntry) {
  // Whatever else is at the file's name is left alone: the entry is dropped with the usual
  // report, without waiting for a reader.
  const std::string file = File("rlog");
  const std::string victim = dir_.path() + "/victim";
  const std::string nowhere = dir_.path() + "/nowhere";
  // Each plant function receives all three paths, because only a lambda without captures converts
  // to a plain function pointer.
  struct Case {
    const char* what;
    void (*plant)(const std::string& file, const std::string& victim, const std::string& nowhere);
  };
  const Case cases[] = {
      {"a link to a file", [](const std::string& f, const std::string& v,
                              const std::string&) { ASSERT_EQ(symlink(v.c_str(), f.c_str()), 0); }},
      {"a dangling link",
       [](const std::string& f, const std::string&, const std::string& n) {
         // Opening through this link with creation allowed would make the file "nowhere", which
         // the loop checks for afterwards.
         ASSERT_EQ(symlink(n.c_str(), f.c_str()), 0);
       }},
      {"a FIFO", [](const std::string& f, const std::string&, const std::string&) {
         // No reader has the FIFO open, so an ordinary blocking open for writing would wait here
         // without end.
         ASSERT_EQ(mkfifo(f.c_str(), 0600), 0);
       }}};
  const std::shared_ptr<ORXLogger> rlog = newLogger("rlog", dir_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(victim) << "precious\n";
    c.plant(file, victim, nowhere);
    // The entry is logged on another thread so that a blocked open shows up as a timeout instead
    // of hanging the test.
    std::future<std::string> err =
        std::async(std::launch::async, [&] { return CaptureStderr([&] { rlog->Info("x"); }); });
    int reader = -1;
    if (err.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // Opening the read end releases a writer stuck in open, so the get below can return.
      // O_NONBLOCK keeps this open from waiting in its turn.
      reader = open(file.c_str(), O_RDONLY | O_NONBLOCK);  // lets the entry through
      ADD_FAILURE() << "the entry waited for a reader";
    }
    const std::string text = err.get();
    // The reader is closed only after the entry has finished, since writing to a FIFO without
    // readers raises SIGPIPE.
    if (reader >= 0) close(reader);
    EXPECT_EQ(text, "Failed to write to log, can't open file: path = " + file + ", err = open " +
                        file + ": not a regular file\n");
    EXPECT_EQ(ReadFile(victim), "precious\n");
    EXPECT_FALSE(std::filesystem::exists(nowhere));
    std::filesystem::remove(nowhere);
    // unlink removes the link or FIFO itself and not its target, which frees the name for the next
    // case.
    ASSERT_EQ(unlink(file.c_str()), 0);
  }
}

// A FIFO that someone reads, or a device, would take the entry at once: neither is written.
TEST_F(LoggerTest, NeitherAReadFifoNorADeviceIsWritten) {
  const std::string fifo = File("rlog");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const std::shared_ptr<ORXLogger> rlog = newLogger("rlog", dir_.path());
  EXPECT_EQ(CaptureStderr([&] { rlog->Info("x"); }),
            "Failed to write to log, can't open file: path = " + fifo + ", err = open " + fifo +
                ": not a regular file\n");
  char byte;
  EXPECT_LE(read(reader, &byte, 1), 0) << "the entry went into the FIFO";
  close(reader);

  Result<std::shared_ptr<logFileWriter>> device = newFileWriter("/dev/null");
  ASSERT_TRUE(device.has_value());
  const WriteResult written = device.value()->Write("x\n");
  ASSERT_TRUE(written.err.has_value()) << "the entry went into /dev/null";
  EXPECT_EQ(written.err->message,
            "can't open file: path = /dev/null, err = open /dev/null: not a "
            "regular file");
}

TEST_F(LoggerTest, AFormatterErrorIsReportedOnStderrAndNothingIsWritten) {
  BaseLogger base;
  base.out = std::make_shared<logFileWriter>(dir_.path(), File("elog"));
  base.formatter = std::make_shared<ORXJSONFormatter>();
  const std::string err = CaptureStderr([&] {
    // NaN has no JSON form, so the formatter fails on this field.
    base.Log(Level::kInfo, "m", {{"v", std::nan("")}});
  });
  EXPECT_EQ(err,
            "Failed to obtain reader, failed to marshal fields to JSON, json: unsupported value: "
            "NaN\n");
  struct stat st;
  // Formatting comes before opening: a failed entry does not even leave an empty file.
  EXPECT_NE(stat(File("elog").c_str(), &st), 0);
}

TEST_F(LoggerTest, DirectoryThatCannotBeCreatedIsTriedAgainWithEachEntry) {
  // A regular file where the directory's parent should be: mkdir fails even for root.
  const std::string blocker = dir_.path() + "/blocker";
  std::ofstream(blocker) << "x";
  const std::string dir = blocker + "/orx";

  Result<std::shared_ptr<logFileWriter>> w = newFileWriter(dir + "/ORXLogger_rlog.log");
  ASSERT_FALSE(w.has_value());
  // The message names two paths: the directory that was wanted, and the step of the path at which
  // mkdir failed.
  EXPECT_EQ(w.error().message, "can't mkdirall directory: path = " + dir + ", err = mkdir " +
                                   blocker + ": not a directory");

  std::shared_ptr<ORXLogger> rlog;
  EXPECT_EQ(CaptureStderr([&] { rlog = newLogger("rlog", dir); }), "") << "start-up stays silent";
  EXPECT_EQ(CaptureStderr([&] { rlog->Info("lost"); }),
            "Failed to write to log, can't mkdirall directory: path = " + dir + ", err = mkdir " +
                blocker + ": not a directory\n");

  // Once the way is clear, the next entry creates the directory and is written.
  ASSERT_EQ(unlink(blocker.c_str()), 0);
  // Only the parent is made here; "orx" below it has to come from the logger.
  ASSERT_EQ(mkdir(blocker.c_str(), 0755), 0);
  EXPECT_EQ(CaptureStderr([&] { rlog->Info("kept"); }), "");
  EXPECT_EQ(ReadFile(dir + "/ORXLogger_rlog.log").substr(0, 7), "[INFO ]");
}

TEST_F(LoggerTest, PanicWritesThenThrowsTheEntryAndReleasesTheLock) {
  const std::shared_ptr<ORXLogger> rlog = newLogger("rlog", dir_.path());
  try {
    rlog->Panicf("bad %s", "state");
    FAIL() << "Panicf returned";
  } catch (const PanicEntry& e) {
    EXPECT_EQ(e.entry().level, Level::kPanic);
    EXPECT_EQ(e.entry().message, "bad state");
    EXPECT_STREQ(e.what(), "bad state");
  }
  // This second call on the same thread also needs the lock, so it would not get through if the
  // first throw had left it held.
  EXPECT_THROW(rlog->Panic("again"), PanicEntry);

  // Another thread gets the logger's lock after the throws.
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  // The thread is detached and watched through a future because a join would hang if the lock were
  // still held.
  std::thread([&rlog, &done] {
    rlog->Info("after");
    done.set_value();
  }).detach();
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(5)), std::future_status::ready)
      << "the logger's lock was not released";
  EXPECT_EQ(Lines("rlog"), "[PANIC][T]: bad state \n[PANIC][T]: again \n[INFO ][T]: after \n");
}

TEST_F(LoggerTest, FatalWritesThenEndsTheProcessWithStatus1) {
  const std::string file = File("rlog");
  const std::string dir = dir_.path();
  // The statement runs in a child process, whose file the parent can read afterwards. The pattern
  // "^$" demands an empty stderr, so reaching the "still running" line would fail the check.
  EXPECT_EXIT(
      {
        const std::shared_ptr<ORXLogger> rlog = newLogger("rlog", dir);
        rlog->Fatalf("cannot go on: %d", 3);
        std::fprintf(stderr, "still running\n");
      },
      ::testing::ExitedWithCode(1), "^$");
  EXPECT_EQ(Lines("rlog"), "[FATAL][T]: cannot go on: 3 \n");

  // A fatal entry ends the process even when the threshold drops it.
  EXPECT_EXIT(
      {
        const std::shared_ptr<ORXLogger> rlog = newLogger("rlog", dir);
        rlog->setFileLogLevel(Level::kPanic);
        rlog->Fatal("not written");
      },
      ::testing::ExitedWithCode(1), "^$");
  // The file still holds just the first child's line, so the second child wrote nothing. A
  // threshold of kPanic drops fatal entries, which means panic ranks as the more severe level.
  EXPECT_EQ(Lines("rlog"), "[FATAL][T]: cannot go on: 3 \n");
}

TEST_F(LoggerTest, ConcurrentEntriesStayWhole) {
  const std::shared_ptr<ORXLogger> rlog = newLogger("rlog", dir_.path());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&rlog, t] {
      for (int i = 0; i < 50; ++i) rlog->Infof("thread %d entry %d", t, i);
    });
  }
  for (std::thread& t : threads) t.join();
  const std::string lines = Lines("rlog");
  const std::regex line(R"(\[INFO \]\[T\]: thread \d entry \d+ \n)");
  // Four threads with 50 entries each give 200 whole lines. The order between threads is left
  // open.
  EXPECT_EQ(
      std::distance(std::sregex_iterator(lines.begin(), lines.end(), line), std::sregex_iterator()),
      200);
  // Removing the whole lines must leave nothing; two entries mixed together would leave fragments
  // behind.
  EXPECT_EQ(std::regex_replace(lines, line, ""), "");
}

TEST(Registry, InitBuildsTheDefaultSetOnce) {
  Init();
  ASSERT_EQ(loggers.size(), 1u);
  const Logger& set = loggers.at("");
  EXPECT_EQ(set.name, "");
  EXPECT_EQ(R, set.R.get());
  EXPECT_EQ(A, set.A.get());
  EXPECT_EQ(P, set.P.get());
  EXPECT_EQ(E, set.E.get());
  EXPECT_NE(R, nullptr);
  // Compared by address: the set refers to the program's one switch and holds no copy, so a later
  // change to the flag reaches it.
  EXPECT_EQ(set.logDBEnabled, &defaultLogDBEnabled);
  const std::pair<const ORXStructuredObject*, const char*> objects[] = {
      {&Write, "logWriter"},
      {&Find, "logFinder"},
      {&ComplexFind, "logComplexFinder"},
      {&PivotFind, "logPivotFinder"},
      {&ComplexPivotFind, "logComplexPivotFinder"},
      {&Count, "logCounter"},
      {&ComplexCount, "logComplexCounter"},
  };
  for (const auto& [object, name] : objects) {
    EXPECT_EQ(object->name, name);
    EXPECT_EQ(object->logDBEnabled, &defaultLogDBEnabled);
  }
  // A second build would replace the loggers and change this address, leaving pointers taken
  // earlier out of date.
  ORXLogger* const first = R;
  Init();
  EXPECT_EQ(R, first);
}

}  // namespace
}  // namespace kx::log
