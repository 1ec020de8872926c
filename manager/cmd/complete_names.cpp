#include <string>
#include <string_view>
#include <vector>

#include "manager/cmd/call.h"
#include "manager/cmd/completion.h"
#include "manager/cmd/output.h"

namespace redidore {

namespace {

constexpr uint64_t kPageSize = 50;

// One short page of a list call, filtered by `prefix` where the manager filters by name.
template <typename Request, typename Reply, typename Name>
Result<std::vector<std::string>> ListNames(const Manager& manager, Method<Request, Reply> method,
                                           std::string_view prefix, Name name) {
  Request request;
  request.set_page(1);
  request.set_page_size(kPageSize);
  request.set_filter_name(std::string(prefix));
  auto reply = manager.Call(method, request, "%v");
  if (!reply) return reply.error();
  std::vector<std::string> names;
  for (const auto& entry : reply->data()) names.push_back(name(entry));
  return names;
}

Result<std::vector<std::string>> Names(const Manager& manager, std::string_view kind,
                                       std::string_view prefix) {
  if (kind == "admin") {
    return ListNames(manager, &Stub::GetAdminUserList, prefix,
                     [](const auto& entry) { return entry.username(); });
  }
  if (kind == "user") {
    return ListNames(manager, &Stub::GetRegularUserList, prefix,
                     [](const auto& entry) { return entry.username(); });
  }
  if (kind == "user-group") {
    return ListNames(manager, &Stub::GetUserGroupList, prefix,
                     [](const auto& entry) { return entry.group_name(); });
  }
  if (kind == "network") {
    return ListNames(manager, &Stub::GetNetworkList, prefix,
                     [](const auto& entry) { return entry.network_name(); });
  }
  if (kind == "network-id") {
    return ListNames(manager, &Stub::GetNetworkList, "",
                     [](const auto& entry) { return entry.network_id(); });
  }
  if (kind == "network-group") {
    return ListNames(manager, &Stub::GetNetworkGroupList, prefix,
                     [](const auto& entry) { return entry.group_name(); });
  }
  if (kind == "network-group-id") {
    return ListNames(manager, &Stub::GetNetworkGroupList, "",
                     [](const auto& entry) { return entry.group_id(); });
  }
  if (kind == "service-node") {
    return ListNames(manager, &Stub::GetServiceNodeList, "",
                     [](const auto& entry) { return entry.id(); });
  }
  if (kind == "template") {
    auto reply = manager.Call(&Stub::AuditGetTemplateList, manager::Empty(), "%v");
    if (!reply) return reply.error();
    std::vector<std::string> ids;
    for (const auto& entry : reply->templates()) ids.push_back(entry.audit_id());
    return ids;
  }
  return std::vector<std::string>{};
}

// Names that would break a completion line (blanks, control characters) are left out.
bool Offerable(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= ' ' || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Command> newCompleteNamesCmd() {
  auto cmd = std::make_unique<Command>("__names", "Names the manager holds, for completion");
  cmd->hidden = true;
  Command* self = cmd.get();
  cmd->run = [self]() -> MaybeError {
    const auto& args = self->args();
    if (args.empty()) return {};
    const std::string prefix = args.size() > 1 ? args[1] : "";
    // Without a saved login there is nothing to offer; the login is only read.
    auto manager = Manager::LoggedIn();
    if (!manager) return {};
    auto names = Names(*manager, args[0], prefix);
    if (!names) return {};
    std::string out;
    for (const auto& name : *names) {
      if (Offerable(name) && name.starts_with(prefix)) out += name + "\n";
    }
    Print(out);
    return {};
  };
  return cmd;
}

}  // namespace redidore
