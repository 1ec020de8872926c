#pragma once

#include <string>

#include "proto/manager/message.pb.h"

namespace bench {

// An admin list reply with `rows` accounts (page 1 of one page, with the account counts): names
// of about 50 characters, so that 20,000 rows make a reply of about 1.4 MB and a table of about
// 1.5 MB.
manager::WebManager::AdminUser::ListFilterResponse AdminList(int rows);

// The text `admin list` hands to the table writer for `reply`: the header, the rule line and
// one tab-separated line per account.
std::string AdminTableText(const manager::WebManager::AdminUser::ListFilterResponse& reply);

}  // namespace bench
