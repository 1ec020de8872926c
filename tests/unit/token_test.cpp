#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "manager/cmd/token.h"

namespace redidore {
namespace {

namespace fs = std::filesystem;

class TokenStoreTest : public testing::Test {
 protected:
  // Both variables are set up anew before each test, so a test may change or unset them. The umask
  // is fixed because the expected folder mode depends on it.
  void SetUp() override {
    char pattern[] = "/tmp/redidore-token-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv("HOME", dir_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    oldMask_ = umask(022);
  }
  void TearDown() override {
    umask(oldMask_);
    // Gives back the rights on the directory that remove_all needs to empty it.
    fs::permissions(dir_, fs::perms::all);
    fs::remove_all(dir_);
  }
  // Holds only while XDG_CONFIG_HOME is unset.
  std::string File() const { return dir_ + "/.config/VURUZIVU/tokens.json"; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Creates the folders first, as nothing may have been saved yet. The temporary stream closes at
  // the end of its statement, so the contents are on file before a load.
  void Write(const std::string& contents) {
    fs::create_directories(fs::path(File()).parent_path());
    std::ofstream(File()) << contents;
  }
  // The error of loading the file, "" when it loads.
  static std::string LoadError() {
    auto tokens = LoadTokens();
    return tokens ? "" : tokens.error().message;
  }
  // Gives 0 when the path cannot be examined, which matches none of the expected modes.
  static mode_t Mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  std::string dir_;
  mode_t oldMask_ = 0;
};

TEST_F(TokenStoreTest, SaveWritesCompactEscapedJsonWithPrivateMode) {
  // The result holds an error or nothing, so false means the save worked.
  ASSERT_FALSE(SaveTokens("a<b>&c\"\\", "r"));
  EXPECT_EQ(Read(File()), R"({"access_token":"a\u003cb\u003e\u0026c\"\\","refresh_token":"r"})");
  // The umask alone would turn 0666 into 0644, so 0600 has to be asked for; the folder's 0755 is
  // 0777 less 022.
  EXPECT_EQ(Mode(File()), 0600u);
  EXPECT_EQ(Mode(dir_ + "/.config/VURUZIVU"), 0755u);
  auto loaded = LoadTokens();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->AccessToken, "a<b>&c\"\\");
  EXPECT_EQ(loaded->RefreshToken, "r");
}

// Each folder made on the way gets 0755 less the umask, under masks that would let more through
// and that let less.
TEST_F(TokenStoreTest, EachFolderMadeForTheFileHasMode0755LessTheUmask) {
  for (const mode_t mask : {000, 002, 027}) {
    SCOPED_TRACE(mask);
    fs::remove_all(dir_ + "/.config");
    umask(mask);
    ASSERT_FALSE(SaveTokens("a", "r"));
    umask(022);
    for (const std::string& folder : {dir_ + "/.config", dir_ + "/.config/VURUZIVU"}) {
      EXPECT_EQ(Mode(folder), 0755u & ~mask) << folder;
    }
    EXPECT_EQ(Mode(File()), 0600u);
  }
}

TEST_F(TokenStoreTest, ConfigDirectoryFromXdgOrHome) {
  auto path = TokenFilePath();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, File());

  // HOME is still set here, so this also shows that XDG_CONFIG_HOME comes first.
  setenv("XDG_CONFIG_HOME", (dir_ + "/xdg").c_str(), 1);
  ASSERT_FALSE(SaveTokens("x", "y"));
  EXPECT_TRUE(fs::exists(dir_ + "/xdg/VURUZIVU/tokens.json"));

  // A relative path is an error for saving and loading alike; there is no fall back to HOME,
  // though it is valid.
  setenv("XDG_CONFIG_HOME", "relative/dir", 1);
  auto err = SaveTokens("x", "y");
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->message.starts_with("failed to get config directory: ")) << err->message;
  EXPECT_TRUE(LoadError().starts_with("failed to get config directory: ")) << LoadError();

  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_TRUE(LoadError().starts_with("failed to get config directory: ")) << LoadError();
}

TEST_F(TokenStoreTest, LoadAcceptsEveryValidForm) {
  struct Case {
    const char* file;
    const char* access;
    const char* refresh;
  };
  // Keys match in any case, unknown keys are skipped, and null counts as empty both for a value
  // and for the whole file.
  const Case cases[] = {
      {"{}", "", ""},
      {"null", "", ""},
      {R"({"ACCESS_TOKEN":"A","Refresh_Token":"R"})", "A", "R"},
      {R"({"access_token":"a&b","other":[1,{}]})", "a&b", ""},
      {R"({"access_token":"a\u0026b"})", "a&b", ""},
      {R"( {"access_token":null,"refresh_token":"r"} )", "", "r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Write(c.file);
    auto tokens = LoadTokens();
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->AccessToken, c.access);
    EXPECT_EQ(tokens->RefreshToken, c.refresh);
  }
}

TEST_F(TokenStoreTest, LoadFailures) {
  // With no file yet, the user is told to log in rather than shown a read error.
  EXPECT_EQ(LoadError(), "please login to your admin account first");

  // An empty file is broken, unlike one holding null, and so is text after the closing brace.
  for (const char* bad : {"", "not json", "[1,2]", R"({"access_token":5})", R"({"a":1} x)"}) {
    SCOPED_TRACE(bad);
    Write(bad);
    const std::string error = LoadError();
    EXPECT_TRUE(error.starts_with("failed to unmarshal tokens: ")) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }

  // The description names the problem and where it is, never what the file holds, and stays
  // short whatever the file's size.
  const std::vector<std::string> broken = {
      R"({"access_token":"SECRET)",
      R"({"access_token":"SECRET" x})",
      R"({"access_token":"SECRET"} SECRET)",
      R"({"access_token":SECRET})",
      "{\"access_token\":\"" + std::string(1000000, 'S'),
      std::string(1000000, '['),
  };
  // The million brackets must end in an ordinary error too, though a parser that recurses for each
  // one could exhaust the stack.
  for (const std::string& bad : broken) {
    SCOPED_TRACE(bad.substr(0, 40));
    Write(bad);
    const std::string error = LoadError();
    EXPECT_TRUE(error.starts_with("failed to unmarshal tokens: ")) << error;
    EXPECT_EQ(error.find("SECRET"), std::string::npos) << error;
    // Catches a quoted part of the long run of S, which does not contain the word SECRET.
    EXPECT_EQ(error.find("SS"), std::string::npos) << error;
    EXPECT_LT(error.size(), 200u) << error;
    EXPECT_NE(error.find(" (at byte "), std::string::npos) << error;
  }

  // A directory can be opened for reading but not read, hence "read" in the message.
  fs::remove(File());
  fs::create_directory(File());
  EXPECT_EQ(LoadError(), "failed to read tokens file: read " + File() + ": is a directory");
}

TEST_F(TokenStoreTest, SaveReplacesTheFileAtomically) {
  ASSERT_FALSE(SaveTokens("first", "1"));
  struct stat before;
  ASSERT_EQ(stat(File().c_str(), &before), 0);
  // An open reader keeps seeing the complete old contents.
  std::ifstream reader(File());
  ASSERT_FALSE(SaveTokens("second", "2"));
  std::stringstream old;
  old << reader.rdbuf();
  EXPECT_EQ(old.str(), R"({"access_token":"first","refresh_token":"1"})");
  struct stat after;
  ASSERT_EQ(stat(File().c_str(), &after), 0);
  // A different inode shows that a new file took the name instead of the old one being rewritten.
  // `reader` still holds the old inode, so its number cannot have been reused.
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(Mode(File()), 0600u);
  // No temporary file is left behind.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(fs::path(File()).parent_path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST_F(TokenStoreTest, FailedWriteKeepsWhatWasThereAndLeavesNoTemporaryFile) {
  // A non-empty folder where the file should be cannot be replaced.
  fs::create_directories(File() + "/occupied");
  auto err = SaveTokens("a", "b");
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->message.starts_with("failed to write tokens file: ")) << err->message;
  // The message has to name the token file's own path, which is the one a user can act on.
  EXPECT_NE(err->message.find(File()), std::string::npos) << err->message;
  EXPECT_TRUE(fs::is_directory(File() + "/occupied"));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(fs::path(File()).parent_path())) {
    ++entries;
  }
  // The one entry is the folder standing in the file's place.
  EXPECT_EQ(entries, 1u);
}

// A plain file sits where the config folder belongs, so the save fails before any token is
// written.
TEST_F(TokenStoreTest, SaveIntoAFolderThatIsAFileFails) {
  fs::create_directories(dir_ + "/.config");
  std::ofstream(dir_ + "/.config/VURUZIVU") << "x";
  auto err = SaveTokens("a", "b");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "failed to create config directory: mkdir " + dir_ +
                              "/.config/VURUZIVU: not a directory");
}

TEST_F(TokenStoreTest, ClearDeletesTheFileAndKeepsTheFolder) {
  ASSERT_FALSE(SaveTokens("a", "b"));
  ASSERT_FALSE(ClearTokens());
  EXPECT_FALSE(fs::exists(File()));
  EXPECT_TRUE(fs::is_directory(fs::path(File()).parent_path()));
  // Clearing twice is an error, not a silent success: the second call reports the missing file.
  auto err = ClearTokens();
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "remove " + File() + ": no such file or directory");
}

}  // namespace
}  // namespace redidore
