/*
 * Builds the `version` command, which asks the manager for a service node's version information
 * and prints it. The activation code travels from the flag through a struct shared with the run
 * closure into the request. The reply is flattened into one text, and a missing login or a failed
 * call returns its error before anything is printed.
 */
#include <string>
#include <vector>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"
#include "manager/cmd/text_form.h"
#include "utils/strings.h"

namespace redidore {

namespace {

struct getServiceNodeVersionFlags {
  std::string code;
};

MaybeError runGetServiceNodeVersion(const getServiceNodeVersionFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  manager::WebManager::ServiceNode::ID request;
  request.set_servicenode_id(flags.code);
  auto reply = manager->Call(&Stub::GetServiceNodeVersionInfo, request,
                             "failed to get service node version: %v");
  if (!reply) return reply.error();

  std::vector<std::string> steps;
  // Steps are messages, not texts, so each is first turned into its one-line form; features and
  // notices go to ListForm as they are.
  for (const auto& step : reply->steps()) steps.push_back(TextForm(&step));
  // One piece of text that ends in a blank and a tab, without a final line break.
  Print(std::string("Need update: ") + (reply->need_update() ? "true" : "false") +
        "\tCurrent version: " + reply->current_version() + "\tLatest version: " +
        reply->latest_version() + "\n Features: " + ListForm(reply->features()) +
        " \n Steps: " + ListForm(steps) + "\n Notices: " + ListForm(reply->notices()) + " \t");
  return {};
}

}  // namespace

std::unique_ptr<Command> newGetServiceNodeVersionCmd() {
  // The run closure shares this struct, so the pointer bound to the flag stays valid after this
  // function returns.
  auto flags = std::make_shared<getServiceNodeVersionFlags>();
  auto cmd =
      std::make_unique<Command>("version", "Get service node version",
                                "Get service node version by specifying node activation code.");
  cmd->AddFlag(&flags->code, "code", "c", "Activation code").Required().Names("service-node");
  cmd->run = [flags] { return runGetServiceNodeVersion(*flags); };
  return cmd;
}

}  // namespace redidore
