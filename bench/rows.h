#pragma once

#include <string>

#include "proto/manager/message.pb.h"

namespace bench {

using Web = manager::WebManager;

// Replies shaped like a manager's pages of `rows` entries (page 1 of one page), with the
// nested messages the manager fills in and text of realistic length, so that 20,000 rows make
// replies of one to several megabytes. Every list the client prints has one.
Web::AdminUser::ListFilterResponse AdminList(int rows);
Web::RegularUser::ListFilterResponse UserList(int rows);
Web::UserGroup::ListFilterResponse UserGroupList(int rows);
Web::Network::ListFilterResponse NetworkList(int rows);
Web::NetworkGroup::ListFilterResponse NetworkGroupList(int rows);
Web::ServiceNode::ListFilterResponse ServiceNodeList(int rows);
Web::Audit::ListFilterResponse AuditLogList(int rows);
Web::Audit::TemplateListResponse AuditTemplateList(int rows);

// The text `admin list` hands to the table writer for `reply`: the header, the rule line and
// one tab-separated line per account.
std::string AdminTableText(const Web::AdminUser::ListFilterResponse& reply);

}  // namespace bench
