/*
 * Builds the command that creates a network and settles its encryption method in a dialogue with
 * the user. The run logs in, fills the request from the flags, fetches the methods the manager
 * offers, has the user pick one on standard input, and sends the request last. Each step returns
 * its error at once, so the create call goes out only with a method chosen, and quitting at the
 * prompt creates nothing.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "manager/cmd/call.h"
#include "manager/cmd/choice.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"
#include "utils/slice.h"

namespace redidore {

namespace {

struct createNetworkFlags {
  std::string networkName;
  std::string routedNetworks;
};

MaybeError runCreateNetwork(const createNetworkFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();

  manager::WebManager::Network::CreateRequest request;
  request.set_network_name(flags.networkName);
  AddSplit(request.mutable_routed_networks(), flags.routedNetworks);
  // A name the wire cannot carry is refused before the administrator is asked to choose.
  if (auto status = CheckEncodable(request, std::nullopt); !status.ok()) {
    // Worded like a failure of the create call at the end, so a name refused here reads the same
    // as one the manager turns down.
    return CallError("network creation failed: %v", status);
  }

  auto offered = manager->Call(&Stub::GetEncryptionList, manager::Empty(),
                               "error getting encryption methods: %v");
  if (!offered) return offered.error();
  std::vector<std::string> algorithms(offered->algorithm().begin(), offered->algorithm().end());
  // Fixes the numbering whatever order the manager replies in; a script that answers with a number
  // relies on it.
  std::sort(algorithms.begin(), algorithms.end());  // byte order
  if (algorithms.empty()) return Fail("no encryption methods found! Please contact server admin");

  LineReader reader;
  auto chosen = AskChoice(
      reader,
      {.heading = "Please choose from encryption methods listed below: ",
       .question = "Enter index of encryption methods to choose from (or 'quit' to cancel): ",
       .invalid = "not a valid index.",
       .cancel = "network creation cancelled by user"},
      algorithms);
  if (!chosen) return chosen.error();
  // The choice is a zero-based index into the sorted copy, not into the reply: with methods B and
  // A offered, the list shows A as 1, and answering 1 gives index 0, which is A.
  request.set_encryption_algo(algorithms[*chosen]);

  auto created = manager->Call(&Stub::CreateNetwork, request, "network creation failed: %v");
  if (!created) return created.error();
  Print("Successfully created new network named '" + flags.networkName + "'\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newCreateNetworkCmd() {
  auto flags = std::make_shared<createNetworkFlags>();
  auto cmd = std::make_unique<Command>(
      "create", "Create network",
      "Create a new network by specifying a name and its serving networks.\n\t\tIn the future, "
      "encryption method can also be specified.");
  cmd->AddFlag(&flags->networkName, "name", "n", "(Required) Network name for new network creation")
      .Required();
  cmd->AddFlag(&flags->routedNetworks, "serving-network", "s",
               "(Required) Serving network for new network creation, separated by comma")
      .Required();
  cmd->notes =
      "Asks on standard input for the encryption method: it lists the methods the manager "
      "offers, sorted in byte order and numbered from 1, and reads the number of one as a line "
      "(white space around it is ignored); a line that names none is asked for again, and quit, "
      "in any letter case, cancels. A script writes the number on the command's standard input; "
      "this chooses the first method:\n\n"
      "$ echo 1 | REDIDORE network create -n branch -s 10.1.0.0/16\n\n"
      "When standard input ends before a line, the command fails with \"error reading input: "
      "EOF\".";
  // The flags are bound by raw pointer to members of this struct; the captured shared pointer
  // keeps it alive after this function returns.
  cmd->run = [flags] { return runCreateNetwork(*flags); };
  return cmd;
}

}  // namespace redidore
