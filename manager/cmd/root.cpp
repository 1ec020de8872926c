/*
 * Assembles the program's command tree from a constant table. NewCommandTree walks the rows from
 * top to bottom, turning a group row into a plain command under the root and a command row into
 * whatever its constructor returns, attached to the root or to its group. The help, completion and
 * manual page commands are added after the table is used up, because they are made from the tree
 * built so far.
 */
#include "manager/cmd/root.h"

#include <memory>
#include <string_view>

#include "manager/cmd/commands.h"
#include "manager/cmd/completion.h"

namespace redidore {

namespace {

// One row per command of the manager, in the order of the tree. A group is a row of its own,
// with its name and help, before its commands.
struct Row {
  // A command under `group` ("" for the root); its constructor gives its name, help, flags and
  // run operation.
  constexpr Row(std::string_view group, std::unique_ptr<Command> (*make)())
      : group(group), make(make) {}
  // A group under the root.
  constexpr Row(const char* use, const char* shortDesc, const char* longDesc)
      : use(use), shortDesc(shortDesc), longDesc(longDesc) {}

  // Left empty in a group row too, so it tells the root's commands apart only once make is known
  // to be set.
  std::string_view group;
  // Null marks a group row; a command row sets this and leaves the three texts below null.
  std::unique_ptr<Command> (*make)() = nullptr;
  const char* use = nullptr;
  const char* shortDesc = nullptr;
  const char* longDesc = nullptr;
};

// A group's row must stand before the rows that name it, since the lookup finds only what was
// added earlier, and the name must be spelled the same in both. The number and types of the values
// pick the constructor: three texts make a group, a name and a function make a command. The table
// holds just views and pointers, so no command exists until the tree is built.
constexpr Row kCommands[] = {
    {"", newLoginCmd},
    {"", newLogoutCmd},
    {"", newResetPasswordCmd},
    {"", newModifyPasswordCmd},
    {"", newGetVersionCmd},
    {"user", "Manage users",
     "Commands for managing regular users including listing, deleting and batch creating"},
    {"user", newCreateUserCmd},
    {"user", newCreateBatchCmd},
    {"user", newDeleteUserCmd},
    {"user", newListUserCmd},
    {"user", newCreateUserAccessControlCmd},
    {"user", newDeleteUserAcessControlCmd},
    {"user", newGetRegularUserInfoCmd},
    {"admin", "Manage admins",
     "Commands for managing admin users including creating, listing, deleting"},
    {"admin", newCreateAdminCmd},
    {"admin", newDeleteAdminCmd},
    {"admin", newListAdminCmd},
    {"admin", newRetrieveAdminPasswordCmd},
    {"admin", newModifyAdminEmailCmd},
    {"admin", newGetAdminUserInfoCmd},
    {"user-group", "Manage user groups",
     "Commands for managing user groups including creating, deleting, "
     "listing and updating groups"},
    {"user-group", newCreateUserGroupCmd},
    {"user-group", newDeleteUserGroupCmd},
    {"user-group", newListUserGroupCmd},
    {"user-group", newUpdateUserGroupCmd},
    {"network", "Manage networks",
     "Commands for managing networks, including creating, deleting, listing "
     "and add/remove server"},
    {"network", newCreateNetworkCmd},
    {"network", newDeleteNetworkCmd},
    {"network", newUpdateNetworkCmd},
    {"network", newListNetworkCmd},
    {"network-group", "Manage network groups",
     "Commands for managing network groups, including creating, deleting "
     ",listing, updating and add/remove network"},
    {"network-group", newCreateNetworkGroupCmd},
    {"network-group", newDeleteNetworkGroupCmd},
    {"network-group", newUpdateNetworkGroupCmd},
    {"network-group", newListNetworkGroupCmd},
    {"service-node", "Manage service nodes",
     "Commands for managing service nodes, including creating, deleting "
     ",listing, updating and turn on/off"},
    {"service-node", newListServiceNodeCmd},
    {"service-node", newUpdateServiceNodeCmd},
    {"service-node", newGetServiceNodeInfoCmd},
    {"service-node", newToggleServiceNodeCmd},
    {"service-node", newGetServiceNodeErrorInfoCmd},
    {"service-node", newClearServiceNodeErrorInfoCmd},
    {"service-node", newGetServiceNodeVersionCmd},
    {"audit", "Manage log audit",
     "Commands for managing log audit, including overview and event/user/..."},
    {"audit", newGetAuditEventNumCmd},
    {"audit", newGetAuditEventTrendCmd},
    {"audit", newGetAuditEventDistributionCmd},
    {"audit", newGetAuditRiskLevelDistributionCmd},
    {"audit", newGetAuditUserDistributionCmd},
    {"audit", newGetAuditTopUserCmd},
    {"audit", newGetAuditTimeTrendCmd},
    {"audit", newGetAuditLogCmd},
    {"audit", newExportAuditLogCmd},
    {"audit", newGetAuditTemplatesCmd},
    {"audit", newAuditCreateTemplateCmd},
    {"audit", newAuditUpdateTemplateCmd},
    {"audit", newAuditDeleteTemplateCmd},
};

}  // namespace

std::unique_ptr<Command> NewCommandTree() {
  auto root = std::make_unique<Command>(
      "REDIDORE", "User management CLI",
      "A CLI application for managing users, authentication, and related operations.");
  for (const Row& row : kCommands) {
    // This test comes first because a group row also has an empty group and would otherwise reach
    // the branch that calls its null constructor.
    if (row.make == nullptr) {
      root->AddCommand(std::make_unique<Command>(row.use, row.shortDesc, row.longDesc));
    } else if (row.group.empty()) {
      root->AddCommand(row.make());
    } else {
      // The result of Child is used directly, so the group must already be under the root: the
      // user row, for example, adds the group that newCreateUserCmd then joins.
      root->Child(row.group)->AddCommand(row.make());
    }
  }
  // The commands made from the finished tree, which they describe.
  AddHelpCommand(*root);
  // The argument is built before AddCommand runs, so this constructor sees the tree without its
  // own command, while newManPageCmd, called last, sees the completion commands too. The root
  // lives on the heap, so a reference to it stays good when the pointer is returned.
  root->AddCommand(newCompletionCmd(*root));
  root->AddCommand(newCompleteNamesCmd());
  root->AddCommand(newManPageCmd(*root));
  return root;
}

}  // namespace redidore
