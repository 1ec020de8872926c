/*
 * Builds the `update` command that changes a service node's settings through the manager.
 * newUpdateServiceNodeCmd binds every command-line flag to a field of one shared struct, and the
 * command's run closure passes that struct to runUpdateServiceNode. There a login has to be
 * obtained first; then the fields are copied into a single request and sent. The success line is
 * printed only after a reply has come back, and either failure is returned to the caller instead.
 */
#include <cstdint>
#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"
#include "utils/slice.h"

namespace redidore {

namespace {

struct updateServiceNodeFlags {
  std::string code;
  std::string serviceNodeName;
  std::string serviceNodeAddress;
  uint64_t portRangeStart = 0;
  uint64_t portRangeEnd = 0;
  std::string joinedNetworks;
};

MaybeError runUpdateServiceNode(const updateServiceNodeFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  // The values go out as given: the manager judges the address and the port range.
  manager::WebManager::ServiceNode::UpdateRequest request;
  request.set_servicenode_id(flags.code);
  request.set_service_name(flags.serviceNodeName);
  request.set_service_address(flags.serviceNodeAddress);
  request.set_port_range_start(flags.portRangeStart);
  request.set_port_range_end(flags.portRangeEnd);
  // One flag carries the whole list of networks as a single text, so it is split into the repeated
  // field instead of being set directly like the fields above.
  AddSplit(request.mutable_joined_networks(), flags.joinedNetworks);
  auto reply = manager->Call(&Stub::UpdateServiceNode, request, "service node update failed: %v");
  if (!reply) return reply.error();
  Print("Successfully updated service node named '" + flags.serviceNodeName + "'\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newUpdateServiceNodeCmd() {
  // Shared ownership is needed because the flags are bound by raw pointers into this struct, which
  // must outlive this function. The copy captured by the run closure keeps it alive as long as the
  // command can run.
  auto flags = std::make_shared<updateServiceNodeFlags>();
  auto cmd = std::make_unique<Command>(
      "update", "update ServiceNode",
      "update current service node by verifying its activation code, then \n\t\tspecifying its "
      "name, IP address, port number, and joined network id \n\t\texample: service-node update "
      "--code xXyYzZ --name newNode --address 192.168.1.1 --port-start 2100 --port-end "
      "2200\n\t\t--joined-network 12345 \n\t\t");
  cmd->AddFlag(&flags->code, "code", "c", "(Required) ServiceNode activation code ")
      .Required()
      .Names("service-node");
  cmd->AddFlag(&flags->serviceNodeName, "name", "n", "(Required) New serviceNode name").Required();
  cmd->AddFlag(&flags->serviceNodeAddress, "address", "a",
               "(Required) IP address for new service node creation ")
      .Required();
  cmd->AddFlag(&flags->portRangeStart, "port-start", "",
               "(Required) Starting number for port range ")
      .Required();
  cmd->AddFlag(&flags->portRangeEnd, "port-end", "", "(Required) Ending number for port range ")
      .Required();
  cmd->AddFlag(&flags->joinedNetworks, "joined-network", "j",
               "(Required) Network IDs that new service node should join, separated by comma")
      .Required()
      .Names("network-id-list");
  // The struct is read when the command runs, not now, so it holds whatever was stored through the
  // bound pointers by then.
  cmd->run = [flags] { return runUpdateServiceNode(*flags); };
  return cmd;
}

}  // namespace redidore
