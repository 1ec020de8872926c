#pragma once

#include <map>
#include <string>
#include <vector>

namespace testkit {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status; -1 when the process did not exit normally
  bool timedOut = false;
};

struct RunOptions {
  std::string input;                       // written to standard input, which is then closed
  std::map<std::string, std::string> env;  // the whole environment (PATH=/usr/bin:/bin if absent)
  std::string cwd;                         // empty: the current directory
  int timeoutMs = 30000;                   // the process is killed after this
};

// Runs `program` with `args` as a child process and collects its output.
RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options);

}  // namespace testkit
