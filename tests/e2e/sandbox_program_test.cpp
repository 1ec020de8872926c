// The REDIDORE-sandbox program run as a process: the state files it refuses at start, what its
// state database keeps through a kill and what a write that fails does, and its port lock. Unlike
// the in-process workflows, these tests hold the port lock only where they say so.

#include <arpa/inet.h>
#include <fcntl.h>
#include <grpcpp/grpcpp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include "proto/manager/manager.grpc.pb.h"
#include "sandbox/port_lock.h"
#include "sandbox/state.h"
#include "sandbox/state_db.h"
#include "tests/e2e/cli_test.h"

namespace {

using json = nlohmann::json;
using WM = manager::WebManager;
using testkit::ErrorText;
using testkit::RunResult;

constexpr int kNobody = 65534;

bool Listening() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(7926);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// Waits up to ten seconds for the sandbox to listen.
bool WaitListening() {
  for (int i = 0; i < 200; ++i) {
    if (Listening()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

ino_t Inode(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Whether a process waits for the lock of the file with inode `inode`, as /proc/locks lists it
// ("1: -> FLOCK  ADVISORY  WRITE 4242 00:1f:1234 0 EOF").
bool SomeoneWaitsFor(ino_t inode) {
  std::istringstream locks(testkit::ReadWholeFile("/proc/locks"));
  const std::string file = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find(" -> FLOCK ") != std::string::npos && line.find(file) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// A line of the manual page as it reads: the escapes of its characters and fonts undone.
std::string Unroff(std::string_view line) {
  std::string text;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      text += line[i];
    } else if (line[++i] == '-') {
      text += '-';
    } else if (line[i] == 'e') {
      text += '\\';
    } else if (line[i] == 'f') {
      ++i;  // the font's letter
    }       // \& and the like print nothing
  }
  return text;
}

std::string_view Trimmed(std::string_view text) {
  const size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(' ') + 1 - start);
}

// Every command line the client's manual page shows, in the page's order: those set as typed
// (EXAMPLES and the notes: .nf to .fi, a line ending in a backslash going on on the next) and
// those of the commands' own help, which leave out the program's name: the lines after
// "Examples:", and an "example:" whose flags go on on the lines after it.
std::vector<std::string> ManualCommandLines(const std::string& page) {
  std::vector<std::string> lines;
  std::istringstream in(page);
  bool typed = false, examples = false, goesOn = false;
  for (std::string line; std::getline(in, line);) {
    if (line == ".nf" || line == ".fi") {
      typed = line == ".nf";
      continue;
    }
    const std::string text = Unroff(line);
    if (typed) {
      if (!lines.empty() && lines.back().ends_with("\\") && goesOn) {
        lines.back() += "\n" + text;
      } else {
        lines.push_back(text);
      }
      goesOn = true;
      continue;
    }
    if (line.starts_with(".")) {
      examples = goesOn = false;
      continue;
    }
    const std::string_view words = Trimmed(text);
    if (goesOn && words.starts_with("-")) {
      lines.back() += " " + std::string(words);
      continue;
    }
    goesOn = false;
    if (words == "Examples:") {
      examples = true;
    } else if (words.starts_with("example: ")) {
      lines.push_back("REDIDORE " + std::string(words.substr(9)));
      goesOn = true;
    } else if (examples && !words.empty()) {
      lines.push_back("REDIDORE " + std::string(words));
    }
  }
  return lines;
}

// Whether this process has a network namespace of its own (see tests/e2e/main.cpp), so that
// port 7926 and its lock file are its own.
bool OwnNetwork() {
  struct stat mine, parent;
  return stat("/proc/self/ns/net", &mine) == 0 &&
         stat(("/proc/" + std::to_string(getppid()) + "/ns/net").c_str(), &parent) == 0 &&
         mine.st_ino != parent.st_ino;
}

// Whether a child can switch to the user `nobody` (root, with that user mapped).
bool CanRunAsNobody() {
  if (geteuid() != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) _exit(setgid(kNobody) == 0 && setuid(kNobody) == 0 ? 0 : 1);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Ends the sandbox when the test's calls are done, whether they passed or not.
struct StopAtEnd {
  int pid;
  ~StopAtEnd() { kill(pid, SIGTERM); }
};

class SandboxProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sandbox takes the port without waiting for it.
    if (!OwnNetwork()) GTEST_SKIP() << "port 7926 is shared with other test runs";
    char pattern[] = "/tmp/redidore-sandbox-program-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home = pattern;
  }

  void TearDown() override {
    if (!home.empty()) std::filesystem::remove_all(home);
    // Whatever a test planted at the lock's name goes with it.
    if (plantedLock) unlink(sandbox::PortLockPath().c_str());
  }

  // Runs the sandbox with `args`; `whileRunning` gets its process id and ends it (StopAtEnd).
  RunResult Sandbox(const std::vector<std::string>& args,
                    std::function<void(int)> whileRunning = {}, int user = -1) {
    testkit::RunOptions options;
    options.env["HOME"] = home;
    options.timeoutMs = 20000;
    options.whileRunning = std::move(whileRunning);
    options.userId = user;
    options.groupId = user;
    RunResult result = testkit::RunProgram(testkit::SandboxProgram(), args, options);
    EXPECT_FALSE(result.timedOut) << "the sandbox did not finish";
    return result;
  }

  RunResult Client(const std::vector<std::string>& args) {
    testkit::RunOptions options;
    options.env["HOME"] = home;
    options.cwd = home;
    return testkit::RunProgram(testkit::ClientProgram(), args, options);
  }

  void Login() {
    EXPECT_SUCCEEDS_WITH(Client({"login", "-u", "admin", "-p", "Admin.2026"}),
                         "Successfully logged in as admin\n");
  }

  // Takes and lets go the port lock, which removes a file an earlier run left behind; true when
  // one stays that belongs to another user (who alone may remove it from the sticky /tmp).
  static bool AnotherUsersLockFileStays() {
    (void)sandbox::LockPort(/*wait=*/true);
    struct stat info;
    return lstat(sandbox::PortLockPath().c_str(), &info) == 0 && info.st_uid != geteuid();
  }

  std::string home;
  bool plantedLock = false;
};

// The state as the database at `path` holds it, read once the sandbox has stopped.
sandbox::State Kept(const std::string& path) {
  auto opened = sandbox::StateStore::Open(path, sandbox::Seed(0));
  EXPECT_TRUE(opened) << opened.error().message;
  return opened ? std::move(opened->state) : sandbox::State();
}

// Sets the file-size limit of the process `pid` to `bytes`.
void LimitFileSize(int pid, rlim_t bytes) {
  rlimit old{};
  ASSERT_EQ(prlimit(pid, RLIMIT_FSIZE, nullptr, &old), 0);
  const rlimit now{bytes, old.rlim_max};
  ASSERT_EQ(prlimit(pid, RLIMIT_FSIZE, &now, nullptr), 0);
}

// The access token of a login of admin.
std::string AdminToken() {
  const auto stub = manager::KelvManager::NewStub(
      grpc::CreateChannel("localhost:7926", grpc::InsecureChannelCredentials()));
  WM::AdminUser::LoginRequest login;
  login.set_username("admin");
  login.set_password("Admin.2026");
  WM::AdminUser::LoginResponse reply;
  grpc::ClientContext context;
  EXPECT_TRUE(stub->AdminUserLogin(&context, login, &reply).ok());
  return reply.access_token();
}

// A stub for one of many callers, on a connection of its own.
std::unique_ptr<manager::KelvManager::Stub> CallerStub(int caller) {
  grpc::ChannelArguments arguments;
  arguments.SetInt("caller", caller);
  return manager::KelvManager::NewStub(
      grpc::CreateCustomChannel("localhost:7926", grpc::InsecureChannelCredentials(), arguments));
}

// A regular user's creation by a caller with `token`.
grpc::Status CreateUser(manager::KelvManager::Stub& stub, const std::string& token,
                        const std::string& name, const std::string& password) {
  WM::RegularUser::CreateRequest request;
  request.set_username(name);
  request.set_password(password);
  request.set_user_type("regular");
  grpc::ClientContext context;
  context.AddMetadata("authorization", token);
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
  manager::Empty reply;
  return stub.CreateRegularUser(&context, request, &reply);
}

// Runs `sql` on the database at `path`.
void Sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << sql << ": " << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

// A state file that is not a state, an old JSON one or a database, is refused at start with one
// line naming the first thing in the way, and left as it is; the sandbox never listens.
TEST_F(SandboxProgramTest, RefusesBadStateFiles) {
  const json valid = json::parse(sandbox::ToJson(sandbox::Seed(1767600000)));
  const auto with = [&](const char* pointer, const json& value) {
    json doc = valid;
    doc[json::json_pointer(pointer)] = value;
    return doc.dump();
  };
  json noTemplates = valid;
  noTemplates.erase("templates");
  const std::string text = valid.dump();
  // A state database as a new sandbox makes it, changed by `sql`.
  const std::string made = home + "/made.db";
  const auto database = [&](const std::string& sql) {
    std::filesystem::remove(made);
    { EXPECT_TRUE(sandbox::StateStore::Open(made, sandbox::Seed(1767600000))); }
    if (!sql.empty()) Sql(made, sql);
    std::string bytes = testkit::ReadWholeFile(made);
    std::filesystem::remove(made);
    return bytes;
  };
  const struct {
    std::string contents;
    std::string error;  // after "cannot read the state file PATH: "; ends with ": " for a prefix
  } cases[] = {
      // Old JSON state files
      {R"({"version":"1"})", "version: expected a number, not a string"},
      {R"({"version":2})", "unknown state version 2"},
      {"[]", "expected an object, not an array"},
      {"7", "expected an object, not a number"},
      {text.substr(0, 200), "not valid JSON (at byte 201)"},
      {"{\"version\":1,\"admins\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "nested deeper than 64 levels"},
      {noTemplates.dump(), "templates: missing"},
      {with("/admins/1/permission", "0"), "admins[1].permission: expected a number, not a string"},
      {with("/admins/1/permission", 7), "admins[1].permission: expected a number from 0 to 1"},
      {with("/users/0/up/0", 5), "users[0].up[0]: expected an object, not a number"},
      {with("/networks/2/routed/0", false),
       "networks[2].routed[0]: expected a string, not true or false"},
      {with("/sessions", {{"sbx-access-1", 1}}), "sessions: expected strings only, not a number"},
      {with("/next/audit", -1), "next.audit: expected a number from 0 to 9223372036854775807"},
      {with("/audit/0/time", 1.5), "audit[0].time: expected a whole number, not a fraction"},
      {with("/templates/3", "x"), "templates[3]: expected an object, not a string"},
      {with("/user_groups/0/access_control", {{"enabled", "maybe"}}),
       "user_groups[0].access_control: not a valid AccessControl: "},
      {with("/service_nodes/0/config/port_range_start", "many"),
       "service_nodes[0].config: not a valid ServiceNodeConfig: "},
      {with("/users/1/username", "alice"), "users[1]: the same name or id as users[0]"},
      // Neither
      {"", "neither a state database nor a JSON state file"},
      {"\x7f"
       "ELF\x02\x01\x01",
       "neither a state database nor a JSON state file"},
      {std::string("SQLite format 3\0", 16) + std::string(4080, 'x'), ""},
      // Databases that are not the sandbox's, or whose tables or rows are not its own
      {database("PRAGMA application_id = 0"),
       "an SQLite database of another program (application id 0)"},
      {database("PRAGMA user_version = 2"),
       "a state database of version 2, which this sandbox does not know (it knows version 1)"},
      {database("DROP TABLE templates"), "the table templates is missing"},
      {database("ALTER TABLE users ADD COLUMN extra TEXT"),
       "the table users has the columns (seq INTEGER, key TEXT, data TEXT, extra TEXT), not "
       "(seq INTEGER, key TEXT, data TEXT)"},
      {database("UPDATE users SET key = x'00' WHERE seq = 2"),
       "users row 2.key: expected a text, not a blob"},
      {database("UPDATE users SET key = 'zed' WHERE seq = 1"),
       "users row 1: its key does not name its entry"},
      {database(R"(UPDATE users SET data = '{"username":3}' WHERE seq = 1)"),
       "users row 1.username: expected a string, not a number"},
      {database("UPDATE networks SET data = 'nope' WHERE seq = 1"),
       "networks row 1: not valid JSON (at byte 2)"},
      {database("UPDATE audit SET time = 'soon' WHERE id = 3"),
       "audit row 3.time: expected an integer, not a text"},
      {database("INSERT INTO sessions VALUES ('sbx-access-1', x'01')"),
       "sessions: expected texts only"},
      {database("DELETE FROM meta WHERE name = 'next_network'"), "meta.next_network: missing"},
      {database("UPDATE meta SET value = '[1]' WHERE name = 'encryption'"),
       "meta.encryption[0]: expected a string, not a number"},
  };
  const std::string path = home + "/state.json";
  for (const auto& c : cases) {
    testkit::WriteWholeFile(path, c.contents);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    const auto result = Sandbox({"--state", path});
    const std::string line =
        "REDIDORE-sandbox: cannot read the state file " + path + ": " + c.error;
    EXPECT_EQ(result.status, 1) << c.error;
    if (c.error.empty() || c.error.ends_with(": ")) {
      EXPECT_TRUE(result.err.starts_with(line)) << result.err;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
      EXPECT_TRUE(result.err.ends_with("\n")) << result.err;
    } else {
      EXPECT_EQ(result.err, line + "\n");
    }
    EXPECT_EQ(result.out, "") << c.error;  // no "listening" line
    EXPECT_EQ(testkit::ReadWholeFile(path), c.contents) << c.error;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(home)) {
      left.push_back(entry.path().filename());
    }
    EXPECT_EQ(left, std::vector<std::string>{"state.json"}) << c.error;
  }
}

// A state file, or a file of its database beside it, that someone else controls is refused with
// one line naming it, as is one that is not a regular file or a link; nothing is changed.
TEST_F(SandboxProgramTest, RefusesStateFilesOthersControl) {
  const std::string path = home + "/state.db";
  { ASSERT_TRUE(sandbox::StateStore::Open(path, sandbox::Seed(1767600000))); }
  const std::string contents = testkit::ReadWholeFile(path);
  const bool root = geteuid() == 0;
  const struct {
    const char* file;  // the file changed: "" for the database, else its suffix
    int owner;         // -1: the test's user
    mode_t mode;
    std::string error;  // after "REDIDORE-sandbox: cannot use the state file "
  } cases[] = {
      {"", -1, 0660, path + ": its group or others may write it (mode 0660)"},
      {"", -1, 0602, path + ": its group or others may write it (mode 0602)"},
      {"-wal", -1, 0666, path + "-wal: its group or others may write it (mode 0666)"},
      {"-shm", -1, 0620, path + "-shm: its group or others may write it (mode 0620)"},
      {"-audit", -1, 0640 | 0020, path + "-audit: its group or others may write it (mode 0660)"},
      {"", kNobody, 0600,
       path + ": it belongs to user 65534, not to the sandbox's user " + std::to_string(geteuid())},
      {"-wal", kNobody, 0600,
       path + "-wal: it belongs to user 65534, not to the sandbox's user " +
           std::to_string(geteuid())},
      {"-audit", kNobody, 0600,
       path + "-audit: it belongs to user 65534, not to the sandbox's user " +
           std::to_string(geteuid())},
  };
  for (const auto& c : cases) {
    if (c.owner >= 0 && !root) continue;
    const std::string file = path + c.file;
    if (*c.file != '\0') testkit::WriteWholeFile(file, "");
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    if (c.owner >= 0) {
      ASSERT_EQ(chown(file.c_str(), c.owner, c.owner), 0);
    }
    const auto result = Sandbox({"--state", path});
    EXPECT_EQ(result.status, 1) << c.error;
    EXPECT_EQ(result.err, "REDIDORE-sandbox: cannot use the state file " + c.error + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(testkit::ReadWholeFile(path), contents);
    if (*c.file != '\0') {
      std::filesystem::remove(file);
    } else {
      ASSERT_EQ(chmod(path.c_str(), 0600), 0);
      if (c.owner >= 0) {
        ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
      }
    }
  }

  // Nor one that another process has open for writing (a sandbox of another network namespace).
  {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto held = Sandbox({"--state", path});
    sqlite3_close(other);
    EXPECT_EQ(held.status, 1);
    EXPECT_EQ(held.err, "REDIDORE-sandbox: cannot use the state file " + path +
                            ": another process has it open\n");
  }

  // Neither a FIFO (which would hold a reader until some writer came) nor a link.
  const std::string fifo = home + "/fifo", link = home + "/link";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  const auto piped = Sandbox({"--state", fifo});
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.err,
            "REDIDORE-sandbox: cannot use the state file " + fifo + ": not a regular file\n");
  const auto linked = Sandbox({"--state", link});
  EXPECT_EQ(linked.status, 1);
  EXPECT_EQ(linked.err, "REDIDORE-sandbox: cannot use the state file " + link +
                            ": it is a symbolic link, which is not followed\n");
  EXPECT_FALSE(Listening());
}

// Every call is written with its record before its reply: the failed logins of an intruder and
// the wrong passwords given for admin are all there after a kill -9, as is a change.
TEST_F(SandboxProgramTest, EveryRecordSurvivesAKill) {
  const std::string path = home + "/state.db";
  const auto result = Sandbox({"--state", path}, [&](int pid) {
    const StopAtEnd stop{pid};
    ASSERT_TRUE(WaitListening());
    const auto stub = manager::KelvManager::NewStub(
        grpc::CreateChannel("localhost:7926", grpc::InsecureChannelCredentials()));
    WM::AdminUser::LoginRequest login;
    WM::AdminUser::LoginResponse reply;
    for (int i = 0; i < 70; ++i) {
      login.set_username(i < 50 ? "intruder" + std::to_string(i) : "admin");
      login.set_password("guess" + std::to_string(i));
      grpc::ClientContext context;
      EXPECT_EQ(stub->AdminUserLogin(&context, login, &reply).error_code(),
                grpc::StatusCode::UNAUTHENTICATED);
    }
    Login();
    EXPECT_SUCCEEDS_WITH(Client({"user-group", "create", "-g", "interns"}),
                         "Successfully created new user group 'interns'\n");
    EXPECT_EQ(Client({"user", "list"}).status, 0);
    kill(pid, SIGKILL);
  });
  EXPECT_EQ(result.signal, SIGKILL);
  // The refused calls' and the reads' records wait in the journal, owner-only, for the next
  // start.
  struct stat journal {};
  ASSERT_EQ(stat((path + "-audit").c_str(), &journal), 0);
  EXPECT_EQ(journal.st_mode & 07777, 0600u);
  EXPECT_GT(journal.st_size, 0);

  const sandbox::State kept = Kept(path);
  int intruders = 0, admin = 0;
  for (const auto& r : kept.audit) {
    if (r.operation != "AdminUserLogin" || r.ok) continue;
    if (r.username.starts_with("intruder")) ++intruders;
    if (r.username == "admin") ++admin;
  }
  EXPECT_EQ(intruders, 50);
  EXPECT_EQ(admin, 20);
  ASSERT_EQ(kept.userGroups.size(), 2u);
  EXPECT_EQ(kept.userGroups[1].name, "interns");
  ASSERT_FALSE(kept.audit.empty());
  EXPECT_EQ(kept.audit.back().operation, "GetRegularUserList");
  EXPECT_EQ(kept.sessions.size(), 1u) << "the login's session";
}

// A change that cannot be written fails the call and is not kept, in memory or after a restart;
// the next change that can be written is.
TEST_F(SandboxProgramTest, ChangeThatCannotBeWrittenFailsTheCall) {
  const std::string path = home + "/state.db";
  const auto result = Sandbox({"--state", path}, [&](int pid) {
    const StopAtEnd stop{pid};
    ASSERT_TRUE(WaitListening());
    Login();
    // No write past the first byte of any file.
    LimitFileSize(pid, 1);
    const auto failed = Client({"user-group", "create", "-g", "interns"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(
        ErrorText(failed).starts_with("user group creation failed: cannot save the state: "))
        << failed.err;
    LimitFileSize(pid, RLIM_INFINITY);
    const auto list = Client({"user-group", "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out.find("interns"), std::string::npos) << list.out;
    EXPECT_SUCCEEDS_WITH(Client({"user-group", "create", "-g", "trainees"}),
                         "Successfully created new user group 'trainees'\n");
  });
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("\ncannot save the state: "), std::string::npos) << result.out;

  const auto restarted = Sandbox({"--state", path}, [&](int pid) {
    const StopAtEnd stop{pid};
    ASSERT_TRUE(WaitListening());
    const auto list = Client({"user-group", "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("trainees"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("interns"), std::string::npos) << list.out;
  });
  EXPECT_EQ(restarted.status, 0) << restarted.err;
}

// Every command line the client's manual page shows works as shown against a fresh sandbox, in
// a shell, the manual's session first (it logs in): its examples, its notes' and the commands'
// own help's, whose names (a service node xXyYzZ, a network 12345) the sandbox seeds.
TEST_F(SandboxProgramTest, EveryCommandLineOfTheManualWorks) {
  const auto page = Client({"__man"});
  ASSERT_EQ(page.status, 0) << page.err;
  std::vector<std::string> lines = ManualCommandLines(page.out);
  const auto session =
      std::find(lines.begin(), lines.end(), "REDIDORE login -u admin -p Admin.2026");
  ASSERT_NE(session, lines.end()) << "the manual's session was not found";
  std::rotate(lines.begin(), session, lines.end());
  for (const char* shown :
       {"echo 1 | REDIDORE network create -n branch -s 10.1.0.0/16",
        "REDIDORE service-node update --code xXyYzZ --name newNode --address 192.168.1.1 "
        "--port-start 2100 --port-end 2200 --joined-network 12345",
        "REDIDORE user create-access-control -u dave --enabled true \\\n"
        "    -w monday,tuesday,wednesday,thursday,friday -s 08:00:00 -e 18:00:00",
        "REDIDORE user list --type regular    # Filter by user type"}) {
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), shown) != lines.end())
        << "not in the manual: " << shown;
  }
  const std::string client = testkit::ClientCommandDir(home);
  const auto result = Sandbox({}, [&](int pid) {
    const StopAtEnd stop{pid};
    ASSERT_TRUE(WaitListening());
    for (const std::string& line : lines) {
      testkit::RunOptions options;
      options.env = {{"HOME", home}, {"PATH", client + ":/usr/bin:/bin"}};
      options.cwd = home;
      const auto run = testkit::Run("/bin/sh", {"-c", line}, options);
      EXPECT_EQ(run.status, 0) << line << "\n" << run.out << run.err;
      EXPECT_EQ(run.err, "") << line;
    }
  });
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(lines.size(), 29u);  // every one found
}

// Every ending signal stops the sandbox cleanly, SIGQUIT too: the calls in progress finish, the
// database takes its log back and is left alone beside nothing else.
TEST_F(SandboxProgramTest, EndingSignalsStopCleanly) {
  const std::string path = home + "/state.db";
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    const auto result = Sandbox({"--state", path}, [&](int pid) {
      ASSERT_TRUE(WaitListening());
      Login();
      kill(pid, sig);
    });
    EXPECT_EQ(result.signal, 0) << strsignal(sig);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.ends_with(std::string("sandbox stopped (") + strsignal(sig) + ")\n"))
        << result.out;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(home)) {
      if (entry.is_regular_file()) left.push_back(entry.path().filename());
    }
    EXPECT_EQ(left, std::vector<std::string>{"state.db"}) << strsignal(sig);
  }
  EXPECT_EQ(Kept(path).sessions.size(), 4u);
}

// Changes from 32 callers, the sandbox killed at a moment that differs from round to round, and a
// restart from its state: every change that was acknowledged is there with its record, nothing
// that was refused is, and the sandbox opens its database every time.
TEST_F(SandboxProgramTest, AcknowledgedChangesSurviveKillsUnderLoad) {
  const std::string path = home + "/state.db";
  constexpr int kCallers = 32, kRounds = 5;
  std::set<std::string> acknowledged, refused;
  std::string token;
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < kRounds; ++round) {
    const auto result = Sandbox({"--state", path}, [&](int pid) {
      ASSERT_TRUE(WaitListening());
      if (token.empty()) token = AdminToken();
      ASSERT_FALSE(token.empty());
      std::mutex mu;
      std::atomic<int> answered{0};
      std::atomic<bool> down{false};
      std::vector<std::thread> callers;
      for (int caller = 0; caller < kCallers; ++caller) {
        callers.emplace_back([&, caller] {
          const auto stub = CallerStub(caller);
          for (int i = 0; !down; ++i) {
            // Every fifth one is refused: its password is too short.
            const bool bad = i % 5 == 4;
            const std::string name = "r" + std::to_string(round) + "c" + std::to_string(caller) +
                                     "n" + std::to_string(i);
            const grpc::Status status = CreateUser(*stub, token, name, bad ? "x" : "Load.2026");
            if (status.error_code() == grpc::StatusCode::UNAVAILABLE ||
                status.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED ||
                status.error_code() == grpc::StatusCode::CANCELLED) {
              break;  // the sandbox is gone: this call may or may not have been made
            }
            const std::lock_guard lock(mu);
            (status.ok() ? acknowledged : refused).insert(name);
            EXPECT_EQ(status.ok(), !bad) << name << ": " << status.error_message();
            ++answered;
          }
        });
      }
      // Killed after 50 to 400 answers in this round, while the callers are busy.
      const int after = std::uniform_int_distribution<int>(50, 400)(random);
      while (answered < after) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      kill(pid, SIGKILL);
      down = true;
      for (auto& c : callers) c.join();
    });
    EXPECT_EQ(result.signal, SIGKILL) << result.err;
    if (HasFatalFailure()) return;
  }

  const sandbox::State kept = Kept(path);
  std::set<std::string> users, recorded;
  for (const auto& u : kept.users) users.insert(u.username);
  for (const auto& r : kept.audit) {
    if (r.operation == "CreateRegularUser" && r.ok) recorded.insert(r.object);
  }
  int missing = 0, unrecorded = 0, kept_refused = 0;
  for (const auto& name : acknowledged) {
    missing += !users.contains(name);
    unrecorded += !recorded.contains(name);
  }
  for (const auto& name : refused) kept_refused += users.contains(name);
  std::printf("%zu acknowledged changes and %zu refused over %d kills from %d callers\n",
              acknowledged.size(), refused.size(), kRounds, kCallers);
  EXPECT_GT(acknowledged.size(), 0u);
  EXPECT_EQ(missing, 0) << "acknowledged changes lost";
  EXPECT_EQ(unrecorded, 0) << "acknowledged changes without their record";
  EXPECT_EQ(kept_refused, 0) << "refused changes kept";
}

// Changes and reads from 32 callers while every write of the sandbox fails for a while (its
// file-size limit at one byte), then works again: every change that was acknowledged is kept,
// none that failed to be written is, and what the sandbox served before its stop is what it reads
// back after it.
TEST_F(SandboxProgramTest, WritesThatFailUnderLoadKeepWhatWasAcknowledgedOnly) {
  const std::string path = home + "/state.db";
  constexpr int kCallers = 32;
  // The users the sandbox serves, page by page.
  const auto served = [](const std::string& token) {
    const auto stub = manager::KelvManager::NewStub(
        grpc::CreateChannel("localhost:7926", grpc::InsecureChannelCredentials()));
    std::set<std::string> names;
    for (std::uint64_t page = 1;; ++page) {
      WM::RegularUser::ListFilterRequest request;
      request.set_page(page);
      request.set_page_size(1000);
      WM::RegularUser::ListFilterResponse reply;
      grpc::ClientContext context;
      context.AddMetadata("authorization", token);
      const auto status = stub->GetRegularUserList(&context, request, &reply);
      EXPECT_TRUE(status.ok()) << status.error_message();
      for (const auto& user : reply.data()) names.insert(user.username());
      if (!status.ok() || reply.data().empty()) return names;
    }
  };
  std::set<std::string> acknowledged, failed, before;
  std::string token;
  const auto first = Sandbox({"--state", path}, [&](int pid) {
    const StopAtEnd stop{pid};
    ASSERT_TRUE(WaitListening());
    token = AdminToken();
    std::mutex mu;
    std::atomic<int> answered{0}, unwritten{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < kCallers; ++caller) {
      callers.emplace_back([&, caller] {
        const auto stub = CallerStub(caller);
        for (int i = 0; !done; ++i) {
          grpc::Status status;
          const std::string name = "c" + std::to_string(caller) + "n" + std::to_string(i);
          const bool change = i % 3 != 2;
          if (change) {
            status = CreateUser(*stub, token, name, "Load.2026");
          } else {
            grpc::ClientContext context;
            context.AddMetadata("authorization", token);
            WM::RegularUser::ListFilterRequest request;
            request.set_page(1);
            request.set_page_size(50);
            WM::RegularUser::ListFilterResponse reply;
            status = stub->GetRegularUserList(&context, request, &reply);
          }
          const bool unsaved =
              status.error_code() == grpc::StatusCode::INTERNAL &&
              status.error_message().find("cannot save the state") != std::string::npos;
          EXPECT_TRUE(status.ok() || unsaved) << status.error_message();
          if (change) {
            const std::lock_guard lock(mu);
            if (status.ok()) acknowledged.insert(name);
            if (unsaved) failed.insert(name);
          }
          unwritten += unsaved;
          ++answered;
        }
      });
    }
    // Some calls served, then none written until 100 have failed, then written again.
    const auto until = [](const std::atomic<int>& count, int n) {
      while (count < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    until(answered, 200);
    LimitFileSize(pid, 1);
    until(unwritten, 100);
    LimitFileSize(pid, RLIM_INFINITY);
    const int after = answered + 300;
    until(answered, after);
    done = true;
    for (auto& c : callers) c.join();
    before = served(token);
  });
  EXPECT_EQ(first.status, 0) << first.err;
  if (HasFatalFailure()) return;

  const auto second = Sandbox({"--state", path}, [&](int pid) {
    const StopAtEnd stop{pid};
    ASSERT_TRUE(WaitListening());
    const std::set<std::string> after = served(AdminToken());
    EXPECT_EQ(after, before) << "what was served before the stop differs from what was kept";
    int lost = 0, kept = 0;
    for (const auto& name : acknowledged) lost += !after.contains(name);
    for (const auto& name : failed) kept += after.contains(name);
    EXPECT_EQ(lost, 0) << "acknowledged changes lost";
    EXPECT_EQ(kept, 0) << "changes that failed kept";
  });
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_GT(acknowledged.size(), 0u);
  EXPECT_GT(failed.size(), 0u);
}

// A JSON state file that the previous version wrote is imported at the first start: every
// collection, the sessions and the counters; the JSON is kept beside the database, and a second
// start reads the database.
TEST_F(SandboxProgramTest, ImportsTheJsonStateOfThePreviousVersion) {
  const std::string fixture = testkit::ReadWholeFile(testkit::Built("tests/data/state-v1.json"));
  const auto old = sandbox::FromJson(fixture);
  ASSERT_TRUE(old) << old.error().message;
  const std::string path = home + "/state.json", kept = path + ".old-json";
  testkit::WriteWholeFile(path, fixture);
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  const auto first = Sandbox({"--state", path}, [&](int pid) {
    ASSERT_TRUE(WaitListening());
    kill(pid, SIGTERM);
  });
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(
      first.out.starts_with("REDIDORE sandbox manager listening on localhost:7926, state "
                            "in " +
                            path + " (imported from the JSON state file, kept as " + kept + ");"))
      << first.out;
  EXPECT_EQ(testkit::ReadWholeFile(kept), fixture);
  EXPECT_EQ(sandbox::ToJson(Kept(path)), sandbox::ToJson(*old)) << "something was lost";
  EXPECT_FALSE(old->sessions.empty());
  EXPECT_FALSE(old->lastBatch.empty());

  const auto second = Sandbox({"--state", path}, [&](int pid) {
    const StopAtEnd stop{pid};
    ASSERT_TRUE(WaitListening());
    Login();
    const auto list = Client({"user", "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    for (const auto& u : old->users) {
      EXPECT_NE(list.out.find("\n" + u.username + " "), std::string::npos) << list.out;
    }
  });
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("state in " + path + " (loaded)"), std::string::npos) << second.out;
}

// Another process holding the lock means the port is taken; a lock file that cannot serve is
// reported as what it is, and nothing is created or changed through a link planted at its name.
TEST_F(SandboxProgramTest, PortLockTakenOrUnusable) {
  const std::string lockPath = sandbox::PortLockPath();
  {
    auto held = sandbox::LockPort(/*wait=*/true);
    ASSERT_TRUE(held) << held.error().message;
    const auto taken = Sandbox({});
    held->Release();
    EXPECT_EQ(taken.status, 1);
    EXPECT_EQ(taken.err,
              "REDIDORE-sandbox: port 7926 is taken: a test run or another sandbox "
              "holds " +
                  lockPath + "; try again when it has finished\n");
  }

  plantedLock = true;
  unlink(lockPath.c_str());
  const std::string target = home + "/elsewhere";
  ASSERT_EQ(symlink(target.c_str(), lockPath.c_str()), 0);
  const auto linked = Sandbox({}, [&](int pid) {
    // A sandbox that followed the link would be listening by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, SIGTERM);
  });
  EXPECT_EQ(linked.status, 1);
  EXPECT_EQ(linked.err, "REDIDORE-sandbox: cannot use the port lock " + lockPath +
                            ": it is a symbolic link, which is not followed\n");
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(std::filesystem::is_symlink(lockPath));
}

// Whoever holds the port lock removes its file on letting it go: the sandbox at a clean stop or
// when it cannot start, a test's fake manager when it ends. Nothing is left in /tmp.
TEST_F(SandboxProgramTest, ACleanStopRemovesThePortLockFile) {
  const std::string lockPath = sandbox::PortLockPath();
  if (AnotherUsersLockFileStays()) GTEST_SKIP() << "another user's " << lockPath << " stays";
  for (const int stop : {SIGTERM, SIGINT}) {
    bool held = false;
    const auto result = Sandbox({}, [&](int pid) {
      const StopAtEnd end{pid};
      ASSERT_TRUE(WaitListening());
      held = !sandbox::LockPort(/*wait=*/false) && std::filesystem::exists(lockPath);
      kill(pid, stop);
    });
    EXPECT_TRUE(held) << "the sandbox served without holding " << lockPath;
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.ends_with("sandbox stopped (" + std::string(strsignal(stop)) + ")\n"))
        << result.out;
    EXPECT_FALSE(std::filesystem::exists(lockPath)) << "left after " << strsignal(stop);
  }
  testkit::WriteWholeFile(home + "/state.json", "[]");
  EXPECT_EQ(Sandbox({"--state", home + "/state.json"}).status, 1);
  EXPECT_FALSE(std::filesystem::exists(lockPath)) << "left by a sandbox that could not start";
  {
    testkit::FakeManager fake;
    fake.Start();
    EXPECT_TRUE(std::filesystem::exists(lockPath));
  }
  EXPECT_FALSE(std::filesystem::exists(lockPath)) << "left by a fake manager";
}

// A process that waited for the lock while its holder let it go (removing the file) takes the
// file then at the lock's name, made anew, not the removed one it waited on: otherwise a third
// process would make a new file and hold the port at the same time.
TEST_F(SandboxProgramTest, AWaiterTakesTheLockFileAtItsName) {
  const std::string lockPath = sandbox::PortLockPath();
  if (AnotherUsersLockFileStays()) GTEST_SKIP() << "another user's " << lockPath << " stays";
  auto first = sandbox::LockPort(/*wait=*/false);
  ASSERT_TRUE(first) << first.error().message;
  const ino_t removed = Inode(lockPath);
  std::optional<redidore::Result<sandbox::PortLock>> second;
  std::thread waiter([&] { second.emplace(sandbox::LockPort(/*wait=*/true)); });
  bool waiting = false;
  for (int i = 0; i < 2000 && !waiting; ++i) {
    waiting = SomeoneWaitsFor(removed);
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(waiting) << "nobody waits for " << lockPath;
  // Held open here, the removed file keeps its inode number, which the file the waiter makes
  // could otherwise be given.
  const int pinned = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(pinned, 0);
  first->Release();
  struct stat gone {};
  EXPECT_EQ(fstat(pinned, &gone), 0);
  EXPECT_EQ(gone.st_nlink, 0u) << "the lock file was not removed";
  waiter.join();
  EXPECT_NE(Inode(lockPath), removed) << "the waiter holds the removed file";
  ASSERT_TRUE(second.has_value() && *second) << second->error().message;
  EXPECT_NE(Inode(lockPath), 0u) << "the waiter holds a removed file";
  const auto third = sandbox::LockPort(/*wait=*/false);
  ASSERT_FALSE(third) << "two processes hold the port lock";
  EXPECT_TRUE(third.error().message.starts_with("port 7926 is taken: ")) << third.error().message;
  (*second)->Release();
  close(pinned);
  EXPECT_FALSE(std::filesystem::exists(lockPath));
}

// A lock file left behind by another user is taken all the same, without being written to, as
// long as it is readable; one that is not is reported as such. At a clean stop the sandbox
// removes it where it may: not another user's file in the sticky /tmp.
TEST_F(SandboxProgramTest, PortLockLeftByAnotherUser) {
  if (!CanRunAsNobody()) GTEST_SKIP() << "needs root and the user nobody";
  const std::string lockPath = sandbox::PortLockPath();
  plantedLock = true;
  const struct {
    int owner;
    mode_t mode;
    int user;  // who runs the sandbox; -1 is root
    std::string error;
    bool removed;
  } cases[] = {
      {0, 0644, kNobody, "", false},
      {kNobody, 0644, -1, "", true},
      {0, 0600, kNobody,
       "REDIDORE-sandbox: cannot use the port lock " + lockPath +
           ": Permission denied (it belongs to user 0, mode 0600)\n",
       false},
  };
  for (const auto& c : cases) {
    unlink(lockPath.c_str());
    testkit::WriteWholeFile(lockPath, "left behind");
    ASSERT_EQ(chown(lockPath.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chmod(lockPath.c_str(), c.mode), 0);
    bool listened = false;
    const auto result = Sandbox(
        {},
        [&](int pid) {
          if (!c.error.empty()) return;
          const StopAtEnd stop{pid};
          listened = WaitListening();
        },
        c.user);
    if (c.error.empty()) {
      EXPECT_TRUE(listened) << "owner " << c.owner << ": " << result.err;
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_TRUE(result.out.ends_with("sandbox stopped (Terminated)\n")) << result.out;
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, c.error);
    }
    if (c.removed) {
      EXPECT_FALSE(std::filesystem::exists(lockPath)) << "owner " << c.owner;
      continue;
    }
    struct stat info;
    ASSERT_EQ(stat(lockPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, static_cast<uid_t>(c.owner));
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    EXPECT_EQ(testkit::ReadWholeFile(lockPath), "left behind");
  }
}

}  // namespace
