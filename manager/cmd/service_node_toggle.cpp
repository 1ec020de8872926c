#include <algorithm>
#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"
#include "utils/strings.h"

namespace redidore {

namespace {

struct toggleServiceNodeFlags {
  std::string activationCode;
  std::string toggle;
};

// The refused word as the error line shows it: as typed, unless it holds control characters,
// which are escaped so that the error stays one line.
std::string Shown(const std::string& word) {
  return std::ranges::any_of(word, IsAsciiControl) ? EscapeControls(word) : word;
}

// Runs before the required-flag check, so a missing --toggle reads as an empty word here.
MaybeError validateToggleServiceNode(const toggleServiceNodeFlags& flags) {
  if (flags.toggle != "on" && flags.toggle != "off") {
    return Fail("invalid toggle '" + Shown(flags.toggle) + "'. Must be one of: 'on', 'off'");
  }
  return {};
}

MaybeError runToggleServiceNode(const toggleServiceNodeFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  manager::WebManager::ServiceNode::ID request;
  request.set_servicenode_id(flags.activationCode);
  const std::string failure = "ServiceNode Toggle " + flags.toggle + " failed: %v";
  auto reply = flags.toggle == "on" ? manager->Call(&Stub::BringServiceNodeOnline, request, failure)
                                    : manager->Call(&Stub::SetServiceNodeOffline, request, failure);
  if (!reply) return reply.error();
  Print("Successfully toggled ServiceNode " + flags.toggle + " using code'" + flags.activationCode +
        "'\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newToggleServiceNodeCmd() {
  auto flags = std::make_shared<toggleServiceNodeFlags>();
  auto cmd = std::make_unique<Command>("toggle", "Toggle service node",
                                       "Toggle service node on/off based on input");
  cmd->AddFlag(&flags->activationCode, "code", "c", "ServiceNode activation code to be toggled")
      .Required()
      .Names("service-node");
  cmd->AddFlag(&flags->toggle, "toggle", "t", "Toggle the service node on/off")
      .Required()
      .Values({"on", "off"});
  cmd->validate = [flags] { return validateToggleServiceNode(*flags); };
  cmd->run = [flags] { return runToggleServiceNode(*flags); };
  return cmd;
}

}  // namespace redidore
