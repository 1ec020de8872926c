#include <cinttypes>
#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"
#include "manager/cmd/page.h"
#include "manager/cmd/table.h"

namespace redidore {

namespace {

struct listAdminFlags {
  PageFlags paging;
  std::string filter;
  std::string permission;
  std::string status;
};

MaybeError runListAdmin(const listAdminFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();

  manager::WebManager::AdminUser::ListFilterRequest request;
  request.set_page(flags.paging.page);
  request.set_page_size(flags.paging.pageSize);
  request.set_filter_name(flags.filter);
  // Each filter travels as one whole entry, commas included.
  if (!flags.permission.empty()) request.add_permissions(flags.permission);
  if (!flags.status.empty()) request.add_user_status(flags.status);

  auto reply = manager->Call(&Stub::GetAdminUserList, request, "failed to get admin list: %v");
  if (!reply) return reply.error();

  // A reply without base_info reads as all counts 0: the totals line shows zeros and the page
  // count is computed from a total of 0.
  const auto& counts = reply->base_info();
  Print("\nTotal Admins: " + std::to_string(counts.total_user()) +
        " | Active Admins: " + std::to_string(counts.activated_user()) +
        " | Online Admins: " + std::to_string(counts.online_user()) + "\n\n");

  PrintTable([&](TableWriter& table) {
    table.Write("USERNAME\tSTATUS\tTYPE\tDEVICES\n");
    table.Write("--------\t------\t----\t-------\n");
    for (const auto& admin : reply->data()) {
      table.Row(admin.username(), admin.user_status(), admin.permission(), admin.device());
    }
  });

  // The count covers all admins (base_info), not the reply's total of matching ones.
  // A page size of 0 asked for falls back to the page size of the reply; when that is 0 as well
  // the count is 0.
  const uint64_t pageSize = flags.paging.pageSize != 0 ? flags.paging.pageSize : reply->page_size();
  PrintPageLine(reply->page(), PageCount(counts.total_user(), pageSize), reply->page_size());
  return {};
}

}  // namespace

std::unique_ptr<Command> newListAdminCmd() {
  auto flags = std::make_shared<listAdminFlags>();
  auto cmd = std::make_unique<Command>(
      "list", "List admins",
      "List admins with pagination. \nExamples:\n  admin list                    # List first "
      "page of admins\n  admin list --page 2          # Get second page\n  admin list --filter "
      "john     # Filter by admin username\n  admin list --permission 1    # Filter by admin "
      "type 1 (regular admin)");
  AddPageFlags(*cmd, flags->paging);
  cmd->AddFlag(&flags->filter, "filter", "", "Filter by admin username");
  cmd->AddFlag(&flags->permission, "permission", "", "Filter by admin permission type")
      .Values({"0", "1"});
  cmd->AddFlag(&flags->status, "status", "", "Filter by status");
  cmd->run = [flags] { return runListAdmin(*flags); };
  return cmd;
}

}  // namespace redidore
