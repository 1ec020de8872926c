/*
 * Prints the version constant built into the program, without a login or a call to the server.
 */
#include "manager/cmd/version.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"

namespace redidore {

namespace {
// The constant is a string_view, so it is made a string before being joined.
MaybeError runGetVersion() {
  Print("Current manager CLI version: " + std::string(kVersion) + "\n");
  return {};
}
}  // namespace

std::unique_ptr<Command> newGetVersionCmd() {
  auto cmd = std::make_unique<Command>("version", "Get version",
                                       "Get current manager version and other info.");
  cmd->run = runGetVersion;
  return cmd;
}

}  // namespace redidore
