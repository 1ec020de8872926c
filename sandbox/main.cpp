// REDIDORE-sandbox: a manager on localhost:7926 with known accounts, for trying and scripting
// the client without a real manager.

#include <google/protobuf/stubs/logging.h>
#include <grpc/support/log.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "sandbox/console.h"
#include "sandbox/port_lock.h"
#include "sandbox/sandbox.h"
#include "sandbox/state_db.h"
#include "utils/clock.h"
#include "utils/ending_signals.h"

namespace {

constexpr const char* kUsage =
    "usage: REDIDORE-sandbox [--state FILE] [--fixed-code CODE]\n"
    "  --state FILE       keep the state in FILE, an SQLite database (created when missing;\n"
    "                     a JSON state file of an earlier version is imported), so that a\n"
    "                     session survives a restart; without it the state lives in memory only\n"
    "  --fixed-code CODE  use CODE for every MFA and e-mail verification code instead of a\n"
    "                     random one, so that a script can answer the prompts\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "REDIDORE-sandbox: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Every thread that serves calls would otherwise get a malloc arena of its own, each keeping
  // what it once held; large blocks are mapped and given back at once.
  mallopt(M_ARENA_MAX, 4);
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // Before any thread starts: the ending signals stop the sandbox cleanly, and one that comes
  // while the state database is written waits until the transaction is over.
  redidore::HoldEndingSignals();
  redidore::KeepEndingSignals();
  sandbox::Options options;
  std::string statePath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if ((arg == "--state" || arg == "--fixed-code") && i + 1 < argc) {
      (arg == "--state" ? statePath : options.fixedCode) = argv[++i];
      continue;
    }
    return Fail("unknown or incomplete option '" + arg + "'; see --help");
  }
  if (!options.fixedCode.empty() && options.fixedCode.size() > 32) {
    return Fail("a fixed code has at most 32 characters");
  }

  // The runtime's own messages (a refused port among them) would only repeat ours, and the
  // schema library's (a caller's text that is not UTF-8) would let any caller fill the
  // operator's standard error, a line per call: the call's refusal and console line say enough.
  gpr_set_log_function([](gpr_log_func_args*) {});
  google::protobuf::SetLogHandler(nullptr);
  // A console reader that goes away (`REDIDORE-sandbox | head -1`) leaves a write that fails, not
  // a sandbox that dies: the calls go on being served.
  signal(SIGPIPE, SIG_IGN);

  // The lock first, held until the program returns, which removes its file: a sandbox that
  // cannot run leaves the state file alone.
  const auto lock = sandbox::LockPort(/*wait=*/false);
  if (!lock) return Fail(lock.error().message);

  // Past a file size limit a write fails instead of ending the process: a state file that
  // cannot be written fails the call that changed it.
  signal(SIGXFSZ, SIG_IGN);
  sandbox::State state = sandbox::Seed(redidore::UnixNow());
  std::string kept = "in memory";
  if (!statePath.empty()) {
    auto opened = sandbox::StateStore::Open(statePath, state);
    if (!opened) return Fail(opened.error().message);
    options.store = std::move(opened->store);
    state = std::move(opened->state);
    kept = "in " + statePath + " (" + opened->how + ")";
  }

  sandbox::Console console(STDOUT_FILENO);
  options.log = [&console](const std::string& line) { console.Line(line); };
  // What the calls freed goes back to the system every few seconds.
  const std::jthread trimmer([](std::stop_token stopping) {
    std::mutex mu;
    std::condition_variable_any wake;
    std::unique_lock lock(mu);
    while (!wake.wait_for(lock, stopping, std::chrono::seconds(5), [] { return false; }) &&
           !stopping.stop_requested()) {
      malloc_trim(0);
    }
  });
  sandbox::Sandbox server(options, std::move(state));
  if (auto error = server.Start()) {
    return Fail("port 7926 is taken: something else listens on localhost:7926");
  }
  console.Line("REDIDORE sandbox manager listening on " + options.address + ", state " + kept +
               "; first login: REDIDORE login -u admin -p Admin.2026 (with MFA: -u ops -p "
               "Ops.2026, its code is printed here)");

  const int signal = redidore::AwaitEndingSignal();
  server.Stop();
  console.Line(std::string("sandbox stopped (") + strsignal(signal) + ")");
  console.Close();
  return 0;
}
