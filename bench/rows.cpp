#include "bench/rows.h"

#include <cstdio>

namespace bench {

manager::WebManager::AdminUser::ListFilterResponse AdminList(int rows) {
  static const char* const kStatus[] = {"active", "inactive", "locked"};
  manager::WebManager::AdminUser::ListFilterResponse reply;
  reply.set_total(rows);
  reply.set_page(1);
  reply.set_page_size(rows);
  auto* base = reply.mutable_base_info();
  base->set_total_user(rows);
  base->set_activated_user(rows - rows / 3);
  base->set_online_user(rows / 7);
  reply.mutable_data()->Reserve(rows);
  char name[64];
  for (int i = 0; i < rows; ++i) {
    auto* row = reply.add_data();
    std::snprintf(name, sizeof name, "admin-%05d.operations-team@branch-office.example.com", i);
    row->set_username(name);
    row->set_user_status(kStatus[i % 3]);
    row->set_permission(i % 2);
    row->set_device(i % 7);
  }
  return reply;
}

std::string AdminTableText(const manager::WebManager::AdminUser::ListFilterResponse& reply) {
  std::string text = "USERNAME\tSTATUS\tTYPE\tDEVICES\n--------\t------\t----\t-------\n";
  for (const auto& row : reply.data()) {
    text += row.username();
    text += '\t';
    text += row.user_status();
    text += '\t';
    text += std::to_string(row.permission());
    text += '\t';
    text += std::to_string(row.device());
    text += '\n';
  }
  return text;
}

}  // namespace bench
