#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"
#include "manager/cmd/page.h"
#include "manager/cmd/table.h"
#include "utils/slice.h"

namespace redidore {

namespace {

struct listNetworkGroupFlags {
  PageFlags paging;
  std::string filter;
  std::string networks;
};

MaybeError runListNetworkGroup(const listNetworkGroupFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  manager::WebManager::NetworkGroup::ListFilterRequest request;
  request.set_page(flags.paging.page);
  request.set_page_size(flags.paging.pageSize);
  request.set_filter_name(flags.filter);
  AddSplit(request.mutable_networks(), flags.networks);
  auto reply =
      manager->Call(&Stub::GetNetworkGroupList, request, "failed to get network group list: %v");
  if (!reply) return reply.error();

  Print("\nTotal Network Groups: " + std::to_string(reply->total()) + "\n\n");
  // Each network name is a column of its own, so a group with networks ends in an empty cell. The
  // names are joined in one text kept for every row: no allocation per row or per name.
  std::string names;
  PrintTable([&](TableWriter& table) {
    table.Write("GROUP NAME\tGROUP ID\tNETWORK NAME\n");
    table.Write("----------\t--------\t------------\n");
    for (const auto& group : reply->data()) {
      names.clear();
      for (const auto& network : group.networks()) {
        names.append(network.network_name());
        names.push_back('\t');
      }
      table.Row(group.group_name(), group.group_id(), names);
    }
  });

  // As in the network list: the reply's page size, else the one asked for, else no pages.
  const uint64_t pageSize = reply->page_size() != 0 ? reply->page_size() : flags.paging.pageSize;
  PrintPageLine(reply->page(), PageCount(reply->total(), pageSize), reply->page_size());
  return {};
}

}  // namespace

std::unique_ptr<Command> newListNetworkGroupCmd() {
  auto flags = std::make_shared<listNetworkGroupFlags>();
  auto cmd = std::make_unique<Command>(
      "list", "List network group",
      "List network groups with pagination. \nExamples:\n  network-group list              \t    "
      "# List first page of network groups\n  network-group list --page 2           # Get "
      "second page\n  network-group list --filter temp      # Filter by network group name\n  "
      "network-group list --network 12315\t# Filter by containing network id, seperated by comma");
  AddPageFlags(*cmd, flags->paging);
  cmd->AddFlag(&flags->filter, "filter", "", "Filter by network group name");
  cmd->AddFlag(&flags->networks, "network", "",
               "Filter by contaning network IDs, separated by comma")
      .Names("network-id-list");
  cmd->run = [flags] { return runListNetworkGroup(*flags); };
  return cmd;
}

}  // namespace redidore
