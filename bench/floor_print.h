#pragma once

// What the floor client prints for each list reply, written with the least work: no command
// framework, no reflection, cells never collected into one text. Each function returns the whole
// output when `sink` is null, else hands it to `sink` in pieces and returns what is left over
// (nothing).

#include <cstdint>
#include <string>
#include <string_view>

#include "proto/manager/message.pb.h"

namespace floorprint {

using Web = manager::WebManager;
using Sink = void (*)(std::string_view);

// `pageSize` is the page size the call asked for.
std::string AdminList(const Web::AdminUser::ListFilterResponse& reply, uint64_t pageSize,
                      Sink sink = nullptr);
std::string UserList(const Web::RegularUser::ListFilterResponse& reply, uint64_t pageSize,
                     Sink sink = nullptr);
std::string UserGroupList(const Web::UserGroup::ListFilterResponse& reply, uint64_t pageSize,
                          Sink sink = nullptr);
std::string NetworkList(const Web::Network::ListFilterResponse& reply, uint64_t pageSize,
                        Sink sink = nullptr);
std::string NetworkGroupList(const Web::NetworkGroup::ListFilterResponse& reply, uint64_t pageSize,
                             Sink sink = nullptr);
std::string ServiceNodeList(const Web::ServiceNode::ListFilterResponse& reply, uint64_t pageSize,
                            Sink sink = nullptr);
std::string AuditLogList(const Web::Audit::ListFilterResponse& reply, uint64_t pageSize,
                         Sink sink = nullptr);
std::string AuditTemplateList(const Web::Audit::TemplateListResponse& reply, Sink sink = nullptr);

}  // namespace floorprint
