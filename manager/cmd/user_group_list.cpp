/*
 * Lists user groups one page at a time, narrowed by name or network group if asked. The run step
 * sends paging and filters in one request, then prints the total, a table of the groups and a page
 * line, all taken from the same reply.
 */
#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"
#include "manager/cmd/page.h"
#include "manager/cmd/table.h"
#include "manager/cmd/text_form.h"
#include "utils/slice.h"

namespace redidore {

namespace {

struct listUserGroupFlags {
  PageFlags paging;
  std::string filter;
  std::string networkGroupIDs;
};

MaybeError runListUserGroup(const listUserGroupFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();

  manager::WebManager::UserGroup::ListFilterRequest request;
  request.set_page(flags.paging.page);
  request.set_page_size(flags.paging.pageSize);
  request.set_filter_name(flags.filter);
  // There is no validate step for this command, so the network-group filter is split and sent
  // without the number check that create and update make.
  AddSplit(request.mutable_network_groups(), flags.networkGroupIDs);
  auto reply = manager->Call(&Stub::GetUserGroupList, request, "failed to get user group list: %v");
  if (!reply) return reply.error();

  // The total is the server's figure and can be larger than the number of rows below, which cover
  // just the returned page.
  Print("\nTotal User Groups: " + std::to_string(reply->total()) + "\n\n");
  // Header and rows are written through the same table writer, with tabs parting the columns. A
  // change to the columns must be made in the two header lines and in the row together.
  PrintTable([&](TableWriter& table) {
    table.Write("GROUP NAME\tNETWORK GROUP\tUSERS\n");
    table.Write("----------\t-------------\t-----\n");
    for (const auto& group : reply->data()) {
      table.TabbedRow(group.group_name(), MessageListForm(group.network_groups()),
                      MessageListForm(group.group_users()));
    }
  });

  // Both numbers of the count come from the reply; a page size of 0 counts 0 pages.
  PrintPageLine(reply->page(), PageCount(reply->total(), reply->page_size()), reply->page_size());
  return {};
}

}  // namespace

std::unique_ptr<Command> newListUserGroupCmd() {
  auto flags = std::make_shared<listUserGroupFlags>();
  auto cmd = std::make_unique<Command>(
      "list", "List user group",
      "List user groups with pagination. \nExamples:\n  user-group list              # List first "
      "page of user group\n  user-group list --page 2          # Get second page\n  user-group "
      "list --filter temp     # Filter by user group name");
  AddPageFlags(*cmd, flags->paging);
  cmd->AddFlag(&flags->filter, "filter", "", "Filter by user group name");
  cmd->AddFlag(&flags->networkGroupIDs, "network-group", "", "Filter by network group IDs")
      .Names("network-group-id-list");
  cmd->run = [flags] { return runListUserGroup(*flags); };
  return cmd;
}

}  // namespace redidore
