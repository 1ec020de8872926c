#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kx.modules/log/log.h"
#include "manager/cmd/client.h"
#include "manager/cmd/output.h"
#include "manager/cmd/root.h"
#include "utils/ending_signals.h"

// Before anything opens a file or starts a thread, the static constructors of the RPC runtime
// included: a closed standard descriptor must not be handed out again, and every thread inherits
// the mask that keeps a signal from ending the process in the middle of a file write.
__attribute__((constructor(101))) static void StartProcess() {
  redidore::InitOutput();
  redidore::HoldEndingSignals();
}

int main(int argc, char** argv) {
  kx::log::Init();
  redidore::SilenceLibraries();
  try {
    auto stub = redidore::NewClient();
    if (!stub) redidore::Fatal(stub.error().message);
    redidore::client = *stub;
    const std::unique_ptr<redidore::Command> tree = redidore::NewCommandTree();
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The command line was copied above; the process list reads the original, in which the
    // values of secret flags are masked for the rest of the run.
    const auto hide = [argv](const redidore::SecretValue& secret) {
      memset(argv[1 + secret.word] + secret.offset, '*', secret.size);
    };
    if (auto err = redidore::Execute(*tree, args, hide)) {
      redidore::Fatal(err->message);
    }
  } catch (const std::bad_alloc&) {
    redidore::Fatal("out of memory");
  }
  redidore::Exit(0);
}
