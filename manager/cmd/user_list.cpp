/*
 * Lists regular users one page at a time, with optional filters for name, type, group and status.
 * One request carries paging and filters, and its reply supplies the summary counts, the table
 * rows and the page line. The counts and the rows are separate parts of that reply and need not
 * agree in number.
 */
#include <cinttypes>
#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"
#include "manager/cmd/page.h"
#include "manager/cmd/table.h"

namespace redidore {

namespace {

struct listUserFlags {
  PageFlags paging;
  std::string filter;
  std::string userType;
  std::string userGroupName;
  std::string status;
};

MaybeError runListUser(const listUserFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();

  manager::WebManager::RegularUser::ListFilterRequest request;
  request.set_page(flags.paging.page);
  request.set_page_size(flags.paging.pageSize);
  request.set_filter_name(flags.filter);
  // Each filter travels as one whole entry, commas included.
  if (!flags.userType.empty()) request.add_user_types(flags.userType);
  // An empty flag adds no entry at all. Otherwise the list would hold one empty string, which is a
  // filter value and not the absence of a filter.
  if (!flags.userGroupName.empty()) request.add_user_groups(flags.userGroupName);
  if (!flags.status.empty()) request.add_user_status(flags.status);

  auto reply = manager->Call(&Stub::GetRegularUserList, request, "failed to get user list: %v");
  if (!reply) return reply.error();

  // A reply without base_info reads as all counts 0.
  const auto& counts = reply->base_info();
  Print("\nTotal Users: " + std::to_string(counts.total_user()) +
        " | Active Users: " + std::to_string(counts.activated_user()) +
        " | Online Users: " + std::to_string(counts.online_user()) + "\n\n");

  // The six headings and the six row values must stay in the same order, as nothing but their
  // position links them.
  PrintTable([&](TableWriter& table) {
    table.Write("USERNAME\tGROUP\tSTATUS\tTYPE\tDEVICES\tEXPIRE TIME\n");
    table.Write("--------\t-----\t------\t----\t-------\t-----------\n");
    for (const auto& user : reply->data()) {
      table.Row(user.username(), user.user_group(), user.user_status(), user.user_type(),
                user.device(), user.expire_time());
    }
  });

  // As for admin list: the count covers all users (base_info), divided by the page size asked
  // for, or by the reply's when 0 was asked for; 0 when both are 0.
  const uint64_t pageSize = flags.paging.pageSize != 0 ? flags.paging.pageSize : reply->page_size();
  // Asking for 20 divides by 20 even if the reply says 50, and asking for 0 divides by that 50.
  // The size printed at the end is the reply's in both cases, so it can differ from the divisor.
  PrintPageLine(reply->page(), PageCount(counts.total_user(), pageSize), reply->page_size());
  return {};
}

}  // namespace

std::unique_ptr<Command> newListUserCmd() {
  auto flags = std::make_shared<listUserFlags>();
  auto cmd = std::make_unique<Command>(
      "list", "List users",
      "List users with pagination. \nExamples:\n  user list                    # List first page "
      "of users\n  user list --page 2          # Get second page\n  user list --filter john     "
      "# Filter by username\n  user list --type regular    # Filter by user type");
  AddPageFlags(*cmd, flags->paging);
  cmd->AddFlag(&flags->filter, "filter", "", "Filter by username");
  cmd->AddFlag(&flags->userType, "type", "", "Filter by user type")
      .Values({"regular", "shortTerm"});
  cmd->AddFlag(&flags->userGroupName, "group-name", "", "Filter by user group name")
      .Names("user-group");
  cmd->AddFlag(&flags->status, "status", "", "Filter by status");
  cmd->run = [flags] { return runListUser(*flags); };
  return cmd;
}

}  // namespace redidore
