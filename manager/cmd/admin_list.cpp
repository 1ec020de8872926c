#include <cinttypes>
#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"

namespace redidore {

namespace {

struct listAdminFlags {
  uint64_t page = 1;
  uint64_t pageSize = 50;
  std::string filter;
  std::string permission;
  std::string status;
};

MaybeError runListAdmin(const listAdminFlags& flags) {
  Manager manager;
  if (auto err = Manager::LoggedIn(manager)) return err;

  manager::WebManager::AdminUser::ListFilterRequest request;
  request.set_page(flags.page);
  request.set_page_size(flags.pageSize);
  request.set_filter_name(flags.filter);
  // Each filter travels as one whole entry, commas included.
  if (!flags.permission.empty()) request.add_permissions(flags.permission);
  if (!flags.status.empty()) request.add_user_status(flags.status);

  manager::WebManager::AdminUser::ListFilterResponse reply;
  if (auto status = manager.Call(&Stub::GetAdminUserList, request, &reply); !status.ok()) {
    return CallError("failed to get admin list: ", status);
  }

  // A reply without base_info reads as all counts 0: the totals line shows zeros and the page
  // count is computed from a total of 0.
  const auto& counts = reply.base_info();
  Printf("\nTotal Admins: %" PRIu64 " | Active Admins: %" PRIu64 " | Online Admins: %" PRIu64
         "\n\n",
         counts.total_user(), counts.activated_user(), counts.online_user());

  TableWriter table;
  table.Write("USERNAME\tSTATUS\tTYPE\tDEVICES\n");
  table.Write("--------\t------\t----\t-------\n");
  for (const auto& admin : reply.data()) {
    table.Write(Sprintf("%s\t%s\t%" PRIu64 "\t%" PRIu64 "\n", admin.username().c_str(),
                        admin.user_status().c_str(), admin.permission(), admin.device()));
  }
  table.Flush();

  // The count covers all admins (base_info), not the reply's total of matching ones.
  // A page size of 0 asked for falls back to the page size of the reply; when that is 0 as well
  // the count is 0.
  const uint64_t pageSize = flags.pageSize != 0 ? flags.pageSize : reply.page_size();
  PrintPageLine(reply.page(), PageCount(counts.total_user(), pageSize), reply.page_size());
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
  cmd->Uint64Flag(&flags->page, "page", "", "Page number");
  cmd->Uint64Flag(&flags->pageSize, "page-size", "", "Items per page");
  cmd->TextFlag(&flags->filter, "filter", "", "Filter by admin username");
  cmd->TextFlag(&flags->permission, "permission", "", "Filter by admin permission type");
  cmd->TextFlag(&flags->status, "status", "", "Filter by status");
  cmd->run = [flags] { return runListAdmin(*flags); };
  return cmd;
}

}  // namespace redidore
