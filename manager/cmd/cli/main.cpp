#include <string>
#include <vector>

#include "kx.modules/log/log.h"
#include "manager/cmd/output.h"
#include "manager/cmd/root.h"

int main(int argc, char** argv) {
  kx::log::Init();
  redidore::SilenceLibraries();
  if (auto err = redidore::StartUp()) redidore::Fatal(err->message);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (auto err = redidore::Execute(redidore::rootCmd, args)) redidore::Fatal(err->message);
  redidore::Exit(0);
}
