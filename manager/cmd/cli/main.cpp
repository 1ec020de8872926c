#include <new>
#include <string>
#include <vector>

#include "kx.modules/log/log.h"
#include "manager/cmd/output.h"
#include "manager/cmd/root.h"

int main(int argc, char** argv) {
  // Before anything opens a file: a closed standard descriptor must not be handed out again.
  redidore::InitOutput();
  kx::log::Init();
  redidore::SilenceLibraries();
  try {
    if (auto err = redidore::StartUp()) redidore::Fatal(err->message);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (auto err = redidore::Execute(redidore::rootCmd, args)) redidore::Fatal(err->message);
  } catch (const std::bad_alloc&) {
    redidore::Fatal("out of memory");
  }
  redidore::Exit(0);
}
