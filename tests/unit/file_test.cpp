#include "utils/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace redidore {
namespace {

namespace fs = std::filesystem;

class ReadRegularFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "redidore-read-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  fs::path dir_;
};

// Each failure says what went wrong, so that every caller can put it in its own words; a FIFO
// is refused without waiting for a writer.
TEST_F(ReadRegularFileTest, ReadsUpToTheLimitAndSaysWhyNot) {
  Write("four", "abcd");
  auto whole = ReadRegularFile(Path("four"), 4);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, "abcd");

  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_directory(Path("folder"));
  const struct {
    std::string name;
    size_t limit;
    ReadFailure::Kind kind;
    int error;
  } kCases[] = {
      {"missing", 10, ReadFailure::kOpen, ENOENT},
      {"folder", 10, ReadFailure::kDirectory, 0},
      {"fifo", 10, ReadFailure::kNotRegular, 0},
      {"four", 3, ReadFailure::kTooLarge, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto read = ReadRegularFile(Path(c.name), c.limit);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, c.kind);
    EXPECT_EQ(read.error().error, c.error);
  }
}

// The failure of a write comes back with the count, not in errno.
TEST(WriteAll, ReturnsTheErrorOfTheWriteThatFailed) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  Written done = WriteAll(pipe_fds[1], "abc");
  EXPECT_EQ(done.bytes, 3u);
  EXPECT_EQ(done.error, 0);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  errno = 0;
  done = WriteAll(pipe_fds[1], "abc");
  EXPECT_EQ(done.bytes, 0u);
  EXPECT_EQ(done.error, EBADF);
}

}  // namespace
}  // namespace redidore
