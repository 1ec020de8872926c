/*
 * Declares the factories for the tool's subcommands, one free function for each. Each takes no
 * arguments and hands back a Command through a unique_ptr, so the caller owns the result and
 * passes it on by move, as completion.cpp does with AddCommand(std::move(sub)). Nothing in a
 * signature says where a command belongs: the section comments name the parent, and the code that
 * builds the tree has to put it there. Commands that need to read the finished tree take the root
 * as a parameter and are declared in completion.h instead.
 */
#pragma once

#include <memory>

#include "manager/cmd/command.h"

namespace redidore {

// Commands directly under the root.
std::unique_ptr<Command> newLoginCmd();
std::unique_ptr<Command> newLogoutCmd();
std::unique_ptr<Command> newResetPasswordCmd();
std::unique_ptr<Command> newModifyPasswordCmd();
std::unique_ptr<Command> newGetVersionCmd();

// The user group.
std::unique_ptr<Command> newCreateUserCmd();
// Only its place in this section ties it to the user group, since the name does not say what the
// batch consists of.
std::unique_ptr<Command> newCreateBatchCmd();
std::unique_ptr<Command> newDeleteUserCmd();
std::unique_ptr<Command> newListUserCmd();
std::unique_ptr<Command> newCreateUserAccessControlCmd();
std::unique_ptr<Command> newDeleteUserAcessControlCmd();
std::unique_ptr<Command> newGetRegularUserInfoCmd();

// The admin group.
std::unique_ptr<Command> newCreateAdminCmd();
std::unique_ptr<Command> newDeleteAdminCmd();
std::unique_ptr<Command> newListAdminCmd();
std::unique_ptr<Command> newRetrieveAdminPasswordCmd();
std::unique_ptr<Command> newModifyAdminEmailCmd();
std::unique_ptr<Command> newGetAdminUserInfoCmd();

// The network group.
std::unique_ptr<Command> newCreateNetworkCmd();
std::unique_ptr<Command> newDeleteNetworkCmd();
std::unique_ptr<Command> newUpdateNetworkCmd();
std::unique_ptr<Command> newListNetworkCmd();

// The network-group group.
std::unique_ptr<Command> newCreateNetworkGroupCmd();
std::unique_ptr<Command> newDeleteNetworkGroupCmd();
std::unique_ptr<Command> newUpdateNetworkGroupCmd();
std::unique_ptr<Command> newListNetworkGroupCmd();

// The service-node group.
std::unique_ptr<Command> newListServiceNodeCmd();
std::unique_ptr<Command> newUpdateServiceNodeCmd();
std::unique_ptr<Command> newGetServiceNodeInfoCmd();
std::unique_ptr<Command> newToggleServiceNodeCmd();
std::unique_ptr<Command> newGetServiceNodeErrorInfoCmd();
std::unique_ptr<Command> newClearServiceNodeErrorInfoCmd();
std::unique_ptr<Command> newGetServiceNodeVersionCmd();

// The audit group.
std::unique_ptr<Command> newGetAuditEventNumCmd();
std::unique_ptr<Command> newGetAuditEventTrendCmd();
std::unique_ptr<Command> newGetAuditEventDistributionCmd();
std::unique_ptr<Command> newGetAuditRiskLevelDistributionCmd();
std::unique_ptr<Command> newGetAuditUserDistributionCmd();
std::unique_ptr<Command> newGetAuditTopUserCmd();
std::unique_ptr<Command> newGetAuditTimeTrendCmd();
std::unique_ptr<Command> newGetAuditLogCmd();
std::unique_ptr<Command> newExportAuditLogCmd();
std::unique_ptr<Command> newGetAuditTemplatesCmd();
// These three put Audit before the verb, unlike newCreateNetworkCmd and its like, so a search for
// newCreate, newUpdate or newDelete misses them.
std::unique_ptr<Command> newAuditCreateTemplateCmd();
std::unique_ptr<Command> newAuditUpdateTemplateCmd();
std::unique_ptr<Command> newAuditDeleteTemplateCmd();

// The user-group group.
std::unique_ptr<Command> newCreateUserGroupCmd();
std::unique_ptr<Command> newDeleteUserGroupCmd();
std::unique_ptr<Command> newListUserGroupCmd();
std::unique_ptr<Command> newUpdateUserGroupCmd();

}  // namespace redidore
