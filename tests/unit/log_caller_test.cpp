/*
 * Checks how a log line learns where it was logged: the search goes outwards through the stack,
 * passes the logging module's own frames and takes the first function beyond them. Two tests run
 * it on the real stack through the functions in caller_probe; the others feed invented frames to
 * CallerWalk through Walk, so its limits can be tried exactly. A walk writes what it learns into
 * the callerCache it is given, so each walk here gets a new one. The last tests cover the helpers
 * that cut names and paths down.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kx.modules/log/caller.h"
#include "kx.modules/log/log.h"
#include "tests/unit/log_test_util.h"

// Code outside the logging module that logs: the caller search must find these functions.
namespace caller_probe {

struct Disk {
  // noinline keeps this function as a frame of its own, under the name the test expects. Returning
  // the line after the call also keeps the call from being a tail call that could replace the
  // frame.
  __attribute__((noinline)) int WarnLow(kx::log::ORXLogger& log) {
    // The + 1 holds only while the logging call stands on the very next line; anything put between
    // them breaks the expected line number.
    const int line = __LINE__ + 1;
    log.Warn("disk low");
    return line;
  }
};

__attribute__((noinline)) int FindCallerHere(std::optional<kx::log::Frame>& out) {
  kx::log::callerCache cache = kx::log::newCaller(0, 0, "kx::log");
  const int line = __LINE__ + 1;
  out = cache.GetCaller();
  return line;
}

}  // namespace caller_probe

namespace kx::log {
namespace {

using testing_util::ReadFile;
using testing_util::TempDir;

TEST(CallerSearch, PlogNamesTheFunctionFileAndLineThatLogged) {
  TempDir dir;
  const std::shared_ptr<ORXLogger> plog = newLogger("plog", dir.path());
  caller_probe::Disk disk;
  const int line = disk.WarnLow(*plog);
  const std::string text = ReadFile(dir.path() + "/ORXLogger_plog.log");
  const std::string want =
      ": disk low (Caller:tests/unit/log_caller_test.cpp:" + std::to_string(line) + " WarnLow)\n";
  // Without this stop, a short text would make the subtraction below wrap around and substr throw.
  // The timestamp between the start and the end of the line varies, so only those two ends are
  // compared.
  ASSERT_GE(text.size(), want.size()) << text;
  EXPECT_EQ(text.substr(0, 8), "[WARN ][") << text;
  EXPECT_EQ(text.substr(text.size() - want.size()), want) << text;
}

TEST(CallerSearch, GetCallerReturnsTheFirstFrameOutsideTheModule) {
  std::optional<Frame> frame;
  const int line = caller_probe::FindCallerHere(frame);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->function, "caller_probe::FindCallerHere");
  // The recorded path may be absolute, depending on the build; its last three parts are the same
  // everywhere.
  EXPECT_EQ(trimPathName(frame->file, 3), "tests/unit/log_caller_test.cpp");
  EXPECT_EQ(frame->line, line);
}

Frame F(const char* function) { return Frame{function, "f.cpp", 1}; }

// Feeds `frames` innermost first and returns the function of the result ("" for none).
std::string Walk(callerCache& cache, const std::vector<const char*>& frames) {
  CallerWalk walk(cache);
  for (const char* f : frames) {
    // Feed returns false once the search is over, and the frames left must not reach the walk.
    if (!walk.Feed(F(f))) break;
  }
  return walk.result() ? walk.result()->function : "";
}

// A frame is judged only when another one follows it, so the outermost never is: with just
// "kx::log::Log" and "app::Run" the answer stays "kx::log::Log". When no frame qualifies, the last
// one examined is the result, not an empty one.
TEST(CallerSearch, WalkRules) {
  struct Case {
    const char* name;
    int offset, skip;
    std::vector<const char*> frames;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"first frame after the module's own",
       0,
       0,
       {"kx::log::GetCaller", "kx::log::logger::Log", "app::Run", "main", "_start"},
       "app::Run"},
      {"frames before the module's own are passed while the module is not met",
       0,
       0,
       {"lib::Format", "kx::log::Log", "app::Run", "main", "_start"},
       "app::Run"},
      {"the offset skips frames next to the search",
       2,
       0,
       {"app::Inner", "app::Inner2", "kx::log::Log", "app::Run", "main", "_start"},
       "app::Run"},
      {"skip passes over frames outside the module",
       0,
       1,
       {"kx::log::Log", "app::Helper", "app::Run", "main", "_start"},
       "app::Run"},
      {"module frames between skipped ones are passed over",
       0,
       1,
       {"kx::log::Log", "app::Helper", "kx::log::detail::Again", "app::Run", "main", "_start"},
       "app::Run"},
      {"the test harness ends the search with the frame before it",
       0,
       0,
       {"kx::log::Log", "testing::internal::Run", "main", "_start"},
       "kx::log::Log"},
      {"the outermost frame is never examined", 0, 0, {"kx::log::Log", "app::Run"}, "kx::log::Log"},
      {"running out of frames before the module: the last examined one",
       0,
       0,
       {"a::One", "a::Two", "a::Three"},
       "a::Two"},
      {"nested namespaces of the module are the module",
       0,
       0,
       {"kx::log::(anonymous namespace)::Write", "kx::logger::Run", "main", "_start"},
       "kx::logger::Run"},
  };
  for (const Case& c : cases) {
    callerCache cache = newCaller(c.offset, c.skip, "kx::log");
    EXPECT_EQ(Walk(cache, c.frames), c.want) << c.name;
  }
}

TEST(CallerSearch, ExaminesAtMostTheDepthLimit) {
  std::vector<const char*> frames(60, "kx::log::Deep");
  // Index 55 lies past the limit of 50 frames, so the walk ends inside the module.
  frames[55] = "app::TooFar";
  callerCache cache = newCaller(0, 0, "kx::log");
  EXPECT_EQ(Walk(cache, frames), "kx::log::Deep");

  // Index 48 is the 49th frame, the last that can still be chosen.
  frames[48] = "app::Near";
  callerCache again = newCaller(0, 0, "kx::log");
  EXPECT_EQ(Walk(again, frames), "app::Near");
  frames[48] = "kx::log::Deep";
  frames[49] = "app::Last";  // the 50th frame is the last collected: never examined
  callerCache last = newCaller(0, 0, "kx::log");
  EXPECT_EQ(Walk(last, frames), "kx::log::Deep");
}

// The offset of 1 skips "skipped"; then lib::A and lib::B are passed before the module is met, so
// the minimum depth becomes 1 + 2 = 3, the index of "kx::log::Log".
TEST(CallerSearch, OffsetGrowsOnceByTheFramesBeforeTheModule) {
  callerCache cache = newCaller(1, 0, "kx::log");
  EXPECT_EQ(cache.maximumCallerDepth, 50);
  EXPECT_EQ(Walk(cache, {"skipped", "lib::A", "lib::B", "kx::log::Log", "app::Run", "main"}),
            "app::Run");
  EXPECT_TRUE(cache.offsetIsSet);
  EXPECT_EQ(cache.minimumCallerDepth, 3);
}

// QualifiedName drops the return type, parameters, qualifiers and bracketed suffixes, but keeps
// template arguments and the brackets of operator(). LastComponent then works on that result.
TEST(CallerSearch, NamesOfDemangledSignatures) {
  const struct {
    const char* demangled;
    const char* qualified;
    const char* last;
  } cases[] = {
      {"main", "main", "main"},
      {"app::Disk::WarnLow(kx::log::ORXLogger&)", "app::Disk::WarnLow", "WarnLow"},
      {"std::pair<int, int> app::Pair<int>(long) const", "app::Pair<int>", "Pair<int>"},
      {"(anonymous namespace)::Helper(int)", "(anonymous namespace)::Helper", "Helper"},
      {"app::Run()::{lambda(int)#1}::operator()(int) const",
       "app::Run()::{lambda(int)#1}::operator()", "operator()"},
      {"app::Vec::operator<(app::Vec const&) const", "app::Vec::operator<", "operator<"},
      {"app::f() [clone .cold]", "app::f", "f"},
      {"app::Describe[abi:cxx11](int)", "app::Describe", "Describe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QualifiedName(c.demangled), c.qualified) << c.demangled;
    EXPECT_EQ(LastComponent(c.qualified), c.last) << c.qualified;
  }
  // The package must be followed by "::" and stand at the start, so kx::logger is outside.
  EXPECT_TRUE(InPackage("kx::log::logger::Log", "kx::log"));
  EXPECT_TRUE(InPackage("kx::log::(anonymous namespace)::F", "kx::log"));
  EXPECT_FALSE(InPackage("kx::logger::Log", "kx::log"));
  EXPECT_FALSE(InPackage("kx::log", "kx::log"));
  EXPECT_FALSE(InPackage("app::kx::log::F", "kx::log"));
}

// The path is cut to its last n parts before it is cleaned: "a//b/./c" with 3 leaves "b", "." and
// "c", hence "b/c" and not "a/b/c". With n of zero or less the path is returned whole.
TEST(TrimPathName, KeepsTheLastPartsCleaned) {
  const struct {
    const char* path;
    int n;
    const char* want;
  } cases[] = {
      {"/home/dev/src/app/storage/disk.cpp", 3, "app/storage/disk.cpp"},
      {"/a/b", 3, "a/b"},
      {"a/b", 3, "a/b"},
      {"a//b/./c", 3, "b/c"},
      {"x/y/../z.cpp", 3, "z.cpp"},
      {"../a/b", 3, "../a/b"},
      {"/a/b/c", 0, "/a/b/c"},
      {"/a/b/c", -1, "/a/b/c"},
      {"/a/b/c", 1, "c"},
      {"", 3, ""},
      {"/", 3, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trimPathName(c.path, c.n), c.want) << c.path << " " << c.n;
  }
}

}  // namespace
}  // namespace kx::log
