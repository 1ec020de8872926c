#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testkit {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status; -1 when the process did not exit normally
  int signal = 0;   // the signal that ended the process, if one did
  bool timedOut = false;
};

// Where the child's standard output goes.
enum class Sink {
  Pipe,        // a pipe read into RunResult::out
  Terminal,    // a pseudo-terminal in raw mode, read into RunResult::out
  File,        // the file RunOptions::stdoutFile (created or truncated)
  Closed,      // no descriptor 1 at all
  BrokenPipe,  // a pipe whose reading end is already closed
};

struct RunOptions {
  std::string input;                       // written to standard input, which is then closed
  bool stdinClosed = false;                // no descriptor 0 at all (input is then ignored)
  std::map<std::string, std::string> env;  // the whole environment (PATH=/usr/bin:/bin if absent)
  std::string cwd;                         // empty: the current directory
  int timeoutMs = 30000;                   // the process is killed after this
  Sink stdoutTo = Sink::Pipe;
  std::string stdoutFile;        // for Sink::File
  bool stderrTerminal = false;   // standard error a pseudo-terminal instead of a pipe
  bool ignoreSigpipe = false;    // otherwise SIGPIPE starts at its default action
  long long fileSizeLimit = -1;  // RLIMIT_FSIZE for the child in bytes; -1: unchanged
  // The child runs as this user and its group (needs root), from a copy of the program that the
  // user can reach; -1: as is.
  int userId = -1;
  int groupId = -1;
  // The child asks to be traced by this process (PTRACE_TRACEME) and stops at its start, for
  // whileRunning to take it on from there.
  bool traced = false;
  // Called with the child's process id once it runs, before its output is collected.
  std::function<void(int pid)> whileRunning;
};

// A copy of `program` in a new folder of /tmp that every user can reach, for running it as
// another user: the build tree may lie in a folder that only its owner can enter (one made by
// mktemp -d, root's home). The folder is removed when this goes.
class ReachableCopy {
 public:
  explicit ReachableCopy(const std::string& program);
  ~ReachableCopy();
  ReachableCopy(const ReachableCopy&) = delete;
  ReachableCopy& operator=(const ReachableCopy&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string folder_, path_;
};

// Runs `program` with `args` as a child process and collects its output.
RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options);

// Options that run the child in `dir`.
RunOptions InDir(const std::string& dir);

// The whole content of the file at `path`; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// Makes the file at `path` hold exactly `text`.
void WriteWholeFile(const std::string& path, const std::string& text);

}  // namespace testkit
