/*
 * Builds the command that fetches one page of networks and prints it as a table. The constructor
 * binds each flag to a field of one shared struct, which the run operation copies into a request.
 * A single call to the manager follows, and its reply supplies the total, the rows and the closing
 * page line. A missing login or a failed call returns its error before the total is printed.
 */
#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"
#include "manager/cmd/page.h"
#include "manager/cmd/table.h"
#include "utils/slice.h"

namespace redidore {

namespace {

struct listNetworkFlags {
  PageFlags paging;
  std::string filter;
  std::string networkGroup;
  std::string networkProp;
};

MaybeError runListNetwork(const listNetworkFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  manager::WebManager::Network::ListFilterRequest request;
  request.set_page(flags.paging.page);
  request.set_page_size(flags.paging.pageSize);
  request.set_filter_name(flags.filter);
  // The flag is one comma-separated text while the request field is a list, so the ids go in as
  // separate entries.
  AddSplit(request.mutable_network_groups(), flags.networkGroup);
  request.set_network_prop(flags.networkProp);
  auto reply = manager->Call(&Stub::GetNetworkList, request, "failed to get network list: %v");
  if (!reply) return reply.error();

  Print("\nTotal Networks: " + std::to_string(reply->total()) + "\n\n");
  PrintTable([&](TableWriter& table) {
    table.Write(
        "NETWORK ID\tNETWORK NAME\tNETWORK PROP\tNETWORK GROUP\tROUTED NETWORKS\tACTIVE SN NUM\n");
    table.Write(
        "----------\t------------\t------------\t-------------\t---------------\t-------------\n");
    for (const auto& network : reply->data()) {
      // Cells are matched to the headings by position, so a new column needs a heading, a run of
      // dashes and a cell at the same place.
      table.Row(network.network_id(), network.network_name(), network.network_prop(),
                network.network_group(), network.routed_networks(), network.avail_service_num());
    }
  });

  // The count divides by the reply's page size; a reply without one falls back to the size asked
  // for, and when that is 0 as well the count is 0.
  const uint64_t pageSize = reply->page_size() != 0 ? reply->page_size() : flags.paging.pageSize;
  // A total of 101 with a page size of 50 in the reply gives 2 full pages and 1 partial one, so
  // the first page ends with "Page 1 of 3 (Page Size: 50)".
  PrintPageLine(reply->page(), PageCount(reply->total(), pageSize), reply->page_size());
  return {};
}

}  // namespace

std::unique_ptr<Command> newListNetworkCmd() {
  // The flags bind to addresses inside this struct, so it must outlive this function; the copy of
  // the pointer held by the run closure keeps it alive.
  auto flags = std::make_shared<listNetworkFlags>();
  auto cmd = std::make_unique<Command>(
      "list", "List network",
      "List all networks with pagination. \nExamples:\n  network list              \t # List "
      "first page of networks\n  network list --page 2          # Get second page\n  network "
      "list --filter temp     # Filter by network name");
  AddPageFlags(*cmd, flags->paging);
  cmd->AddFlag(&flags->filter, "filter", "", "Filter by network name");
  cmd->AddFlag(&flags->networkGroup, "network-group", "",
               "Filter by network group ids, separated by comma")
      .Names("network-group-id-list");
  cmd->AddFlag(&flags->networkProp, "network-prop", "",
               "Filter by network property (private/public)")
      .Values({"private", "public"});
  cmd->run = [flags] { return runListNetwork(*flags); };
  return cmd;
}

}  // namespace redidore
