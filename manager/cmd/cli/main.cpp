#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "kx.modules/log/log.h"
#include "manager/cmd/output.h"
#include "manager/cmd/root.h"

namespace {

// One line on standard error: local date and time, a space, the text.
void LogLine(const std::string& text) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line = stamp + text;
  if (line.back() != '\n') line.push_back('\n');
  fwrite(line.data(), 1, line.size(), stderr);
}

// Ends the process once its output is out. The channel and the RPC runtime are left as they
// are: the exit closes the connection, and tearing them down would only cost time.
[[noreturn]] void Exit(int status) {
  redidore::FlushOutput();
  fflush(stderr);
  _exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  kx::log::Init();
  redidore::SilenceLibraries();
  if (auto err = redidore::StartUp()) {
    LogLine(err->message);
    Exit(1);
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (auto err = redidore::Execute(redidore::rootCmd, args)) {
    redidore::FlushOutput();
    LogLine(err->message);
    Exit(1);
  }
  Exit(0);
}
