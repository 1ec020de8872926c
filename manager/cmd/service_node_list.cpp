/*
 * Builds the command that prints one page of service nodes as a table. The flags become a filter
 * request, and a single call to the manager supplies the total, the rows and the page numbers that
 * are shown. Nothing is printed until that call has succeeded, so a failed login or request leaves
 * standard output without a partial list.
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

struct listServiceNodeFlags {
  PageFlags paging;
  std::string filter;
  std::string filterNetworkID;
};

MaybeError runListServiceNode(const listServiceNodeFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  manager::WebManager::ServiceNode::ListFilterRequest request;
  request.set_page(flags.paging.page);
  request.set_page_size(flags.paging.pageSize);
  request.set_filter_name(flags.filter);
  AddSplit(request.mutable_joined_networks(), flags.filterNetworkID);
  auto reply =
      manager->Call(&Stub::GetServiceNodeList, request, "failed to get service node list: %v");
  if (!reply) return reply.error();

  Print("\nTotal Service Nodes: " + std::to_string(reply->total()) + "\n\n");
  // PrintTable may call this function twice, first to measure the columns and then to write them.
  // It must therefore give the same lines each time and change nothing outside the table; it reads
  // only the reply, which stays fixed.
  PrintTable([&](TableWriter& table) {
    // Tabs end the cells that share a column width; the last cell has none and is written without
    // padding.
    table.Write(
        "NODE NAME\tSERVICE NODE ID\tIP ADDRESS\tJOINED NETWORK\tSERVING NETWORK\tSTATUS\n");
    table.Write(
        "---------\t---------------\t----------\t--------------\t---------------\t------\n");
    for (const auto& node : reply->data()) {
      // A node without a configuration shows an empty name and address and empty lists.
      const auto& config = node.config();
      // The notes of the command quote this placeholder for an empty ID, so the two texts must
      // change together.
      table.Row(config.service_name(), node.id().empty() ? "N/A, Inactive SN" : node.id(),
                config.service_address(), config.joined_networks(), config.routed_networks(),
                node.node_status());
    }
  });

  // The count divides by the page size asked for; a size of 0 falls back to the reply's, and
  // when that is 0 as well the count is 0.
  const uint64_t pageSize = flags.paging.pageSize != 0 ? flags.paging.pageSize : reply->page_size();
  // With 120 nodes and 50 asked for, the count is 3, the last page holding 20. The size printed is
  // the reply's own, whichever size the count was divided by.
  PrintPageLine(reply->page(), PageCount(reply->total(), pageSize), reply->page_size());
  return {};
}

}  // namespace

std::unique_ptr<Command> newListServiceNodeCmd() {
  auto flags = std::make_shared<listServiceNodeFlags>();
  auto cmd = std::make_unique<Command>(
      "list", "List service node",
      "List service nodes with pagination. \n\tExamples:\n\tservice-node list              \t  "
      "\t# List first page of users\n\tservice-node list --page 2          # Get second "
      "page\n\tservice-node list --filter temp     # Filter by service node "
      "name\n\tservice-node list --filter-network 113664 # Filter by joined network id, separate "
      "by comma");
  AddPageFlags(*cmd, flags->paging);
  cmd->AddFlag(&flags->filter, "filter", "", "Filter by service node name");
  cmd->AddFlag(&flags->filterNetworkID, "filter-network", "",
               "Filter by joined network IDs, separated by comma")
      .Names("network-id-list");
  cmd->notes =
      "The SERVICE NODE ID column shows each node's activation code, which the other "
      "service-node commands take as --code (update, info, toggle, error-info, clear-error, "
      "version); a node that is not activated yet shows N/A, Inactive SN and has none.";
  // The captured shared pointer keeps the struct alive for the flags bound to its members above.
  cmd->run = [flags] { return runListServiceNode(*flags); };
  return cmd;
}

}  // namespace redidore
