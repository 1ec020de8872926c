/*
 * Builds list replies of any requested size for the benchmarks. Every value comes from the row
 * index through remainders and offsets, with no clock or random source, so the same count gives
 * the same content on each run. The different remainders vary statuses, list lengths and optional
 * fields between neighbouring rows. SetPage and SetCounts fill the figures around the rows, and
 * AdminTableText turns an admin reply into the tab-separated text a table formatter takes as
 * input.
 */
#include "bench/rows.h"

#include <cstdio>

namespace bench {

namespace {

// Indexed with i % 3, and the three arrays below with a remainder of 4. The divisors are written
// out at each use, so changing an array's length means changing them too.
const char* const kStatus[] = {"active", "inactive", "locked"};
const char* const kUserTypes[] = {"networkAdmin", "serviceAdmin", "regularUser", "shortTermUser"};
const char* const kEventTypes[] = {"authentication", "networkManagement", "userManagement",
                                   "serviceAccess"};
const char* const kRiskLevels[] = {"high", "mid", "low", "normal"};

// printf into a fresh string.
template <typename... Args>
std::string Text(const char* format, Args... args) {
  // Longer results are cut to 511 characters: snprintf returns the length it would have needed,
  // and the minimum keeps the copy inside the buffer. A formatting error gives an empty string.
  // The arguments pass through C varargs, so they must be plain values matching the format, not
  // std::string.
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, format, args...);
  return std::string(buf, n < 0 ? 0 : std::min<size_t>(n, sizeof buf - 1));
}

// Presents all rows as one full page, total and page size both being the row count. A template
// works here because the reply types share these setters but no common base that has them.
template <typename Reply>
void SetPage(Reply& reply, int rows) {
  reply.set_total(rows);
  reply.set_page(1);
  reply.set_page_size(rows);
}

// Fixed fractions of the row count, not a tally of the statuses in the rows. Ten rows give 10
// total, 10 - 3 = 7 activated and 10 / 7 = 1 online.
void SetCounts(Web::CommonData::ListBase* base, int rows) {
  base->set_total_user(rows);
  base->set_activated_user(rows - rows / 3);
  base->set_online_user(rows / 7);
}

}  // namespace

Web::AdminUser::ListFilterResponse AdminList(int rows) {
  Web::AdminUser::ListFilterResponse reply;
  SetPage(reply, rows);
  SetCounts(reply.mutable_base_info(), rows);
  // Sizes the row array once so that it needn't grow during the loop.
  reply.mutable_data()->Reserve(rows);
  for (int i = 0; i < rows; ++i) {
    auto* row = reply.add_data();
    row->set_username(Text("admin-%05d.operations-team@branch-office.example.com", i));
    row->set_user_status(kStatus[i % 3]);
    row->set_permission(i % 2);
    row->set_device(i % 7);
  }
  return reply;
}

Web::RegularUser::ListFilterResponse UserList(int rows) {
  Web::RegularUser::ListFilterResponse reply;
  SetPage(reply, rows);
  SetCounts(reply.mutable_base_info(), rows);
  reply.mutable_data()->Reserve(rows);
  for (int i = 0; i < rows; ++i) {
    auto* row = reply.add_data();
    row->set_username(Text("user-%05d.field-engineer@branch-office.example.com", i));
    row->set_user_group(Text("group-%03d-field-engineers", i % 40));
    row->set_device(i % 5);
    row->set_user_status(kStatus[i % 3]);
    row->set_user_type(i % 4 == 0 ? "shortTerm" : "regular");
    // Only the short-term users, every fourth row, expire; the rest leave the field empty. Days
    // stay within 1 to 28, valid in each month: row 16 gives 2027-05-17.
    if (i % 4 == 0) row->set_expire_time(Text("2027-%02d-%02d 23:59:59", 1 + i % 12, 1 + i % 28));
    row->set_create_time(Text("2026-%02d-%02d 08:%02d:00", 1 + i % 12, 1 + i % 28, i % 60));
    row->set_device_limit(3 + i % 3);
    row->set_enforced_mfa(i % 2 == 0);
  }
  return reply;
}

Web::UserGroup::ListFilterResponse UserGroupList(int rows) {
  Web::UserGroup::ListFilterResponse reply;
  SetPage(reply, rows);
  reply.mutable_data()->Reserve(rows);
  for (int i = 0; i < rows; ++i) {
    auto* row = reply.add_data();
    row->set_group_name(Text("group-%05d-field-engineers", i));
    // One or two groups with one or two networks each. Row 1 has two groups, the first with 2
    // networks and the second with 1.
    for (int g = 0; g < 1 + i % 2; ++g) {
      auto* group = row->add_network_groups();
      // As g is at most 1, i * 2 + g never repeats: row 1 has ids 100002 and 100003.
      group->set_network_group_id(Text("%d", 100000 + i * 2 + g));
      group->set_network_group_name(Text("site-%04d-networks", (i + g) % 5000));
      for (int n = 0; n < 1 + (i + g) % 2; ++n) {
        auto* network = group->add_networks();
        network->set_network_id(Text("%d", 200000 + i * 4 + n));
        network->set_network_name(Text("office-lan-%04d", (i + n) % 5000));
      }
    }
    for (int u = 0; u < 1 + i % 3; ++u) {
      row->add_group_users()->set_username(Text("user-%05d", (i * 3 + u) % 100000));
    }
    // floorprint::UserGroupList prints none of the access control, but it adds to the size of the
    // reply that is sent and parsed.
    auto* access = row->mutable_access_control();
    access->set_enabled(i % 2 == 0);
    auto* time = access->mutable_time_rule();
    // Seven flags, the first five true and the last two false.
    for (int d = 0; d < 7; ++d) time->add_weekdays(d < 5);
    time->set_start_time("08:00");
    time->set_end_time("18:00");
    if (i % 4 == 0) {
      auto* traffic = access->mutable_traffic_rule();
      traffic->set_limit_type("period");
      traffic->set_traffic_limit(100);
      traffic->set_traffic_limit_unit("GB");
    }
  }
  return reply;
}

Web::Network::ListFilterResponse NetworkList(int rows) {
  Web::Network::ListFilterResponse reply;
  SetPage(reply, rows);
  reply.mutable_data()->Reserve(rows);
  for (int i = 0; i < rows; ++i) {
    auto* row = reply.add_data();
    row->set_network_id(Text("%d", 300000 + i));
    row->set_network_name(Text("office-lan-%05d-branch", i));
    row->set_network_prop(i % 3 == 0 ? "public" : "private");
    row->set_network_group(Text("site-%04d-networks", i % 5000));
    row->set_avail_service_num(i % 4);
    row->set_total_service_num(4);
    for (int r = 0; r < 1 + i % 3; ++r) {
      row->add_routed_networks(Text("10.%d.%d.0/24", (i >> 8) & 255, (i + r) & 255));
    }
    row->set_encryption_algo("aes-256-gcm");
    row->add_nameservers("10.0.0.53");
    row->add_domains("corp.example.com");
    row->set_group_id(Text("%d", 100000 + i % 5000));
  }
  return reply;
}

Web::NetworkGroup::ListFilterResponse NetworkGroupList(int rows) {
  Web::NetworkGroup::ListFilterResponse reply;
  SetPage(reply, rows);
  reply.mutable_data()->Reserve(rows);
  for (int i = 0; i < rows; ++i) {
    auto* row = reply.add_data();
    row->set_group_id(Text("%d", 100000 + i));
    row->set_group_name(Text("site-%05d-networks", i));
    // Some groups hold no network, so the name columns come in blocks.
    for (int n = 0; n < i % 4; ++n) {
      auto* network = row->add_networks();
      // A group has at most 3 networks, so a step of 3 per row keeps the ids distinct: row 3 uses
      // 300009 to 300011.
      network->set_network_id(Text("%d", 300000 + i * 3 + n));
      network->set_network_name(Text("office-lan-%05d-%d", i, n));
    }
  }
  return reply;
}

Web::ServiceNode::ListFilterResponse ServiceNodeList(int rows) {
  Web::ServiceNode::ListFilterResponse reply;
  SetPage(reply, rows);
  reply.mutable_data()->Reserve(rows);
  for (int i = 0; i < rows; ++i) {
    auto* row = reply.add_data();
    // Every tenth node has not registered yet: no id and no status figures.
    if (i % 10 != 9) row->set_id(Text("sn-%08x-4c1e-9b2a", 0x10000000 + i));
    row->set_node_status(kStatus[i % 3]);
    row->set_sys_warning(i % 11 == 0);
    row->set_version_update(i % 13 == 0);
    auto* config = row->mutable_config();
    config->set_service_name(Text("edge-node-%05d", i));
    config->set_service_address(Text("192.0.%d.%d", (i >> 8) & 255, i & 255));
    config->set_port_range_start(20000);
    config->set_port_range_end(20100);
    config->set_port_auto_change(i % 2 == 0);
    // Each node joins one to three networks, while only odd rows get a routed one, so even rows
    // show an empty list there.
    for (int n = 0; n < 1 + i % 3; ++n) config->add_joined_networks(Text("%d", 300000 + i + n));
    for (int n = 0; n < i % 2; ++n) config->add_routed_networks(Text("%d", 300000 + i + n));
    config->set_mode("tcp");
    config->set_encrypt("aes-256-gcm");
    // Whatever is added below this line is missing from every tenth node; fields meant for all
    // nodes belong above it.
    if (i % 10 == 9) continue;
    auto* status = row->mutable_system_status();
    // Copied from the config, which therefore has to be filled in first.
    status->set_hostname(config->service_name());
    status->set_ip(config->service_address());
    status->set_cores("4");
    auto* cpu = status->add_cpu();
    cpu->set_date("2026-12-15 12:00");
    cpu->set_data(12.5);
    status->mutable_total_mem()->set_unit("GB");
    status->mutable_total_mem()->set_data(16);
    status->mutable_total_disk()->set_unit("GB");
    status->mutable_total_disk()->set_data(256);
  }
  return reply;
}

Web::Audit::ListFilterResponse AuditLogList(int rows) {
  Web::Audit::ListFilterResponse reply;
  SetPage(reply, rows);
  reply.mutable_logs()->Reserve(rows);
  for (int i = 0; i < rows; ++i) {
    auto* log = reply.add_logs();
    log->set_id(Text("%d", 5000000 + i));
    log->set_username(Text("user-%05d@example.com", i % 3000));
    log->set_operation(i % 2 == 0 ? "login" : "update network");
    log->set_object(Text("lan-%05d", i % 5000));
    log->set_device(Text("laptop-%05d", i % 4000));
    log->add_user_types(kUserTypes[i % 4]);
    log->add_event_types(kEventTypes[i % 4]);
    // Every fifth entry has two event types, so the comma-joined form occurs as well. The inner
    // remainder wraps the second index: row 15 takes the last type and then the first.
    if (i % 5 == 0) log->add_event_types(kEventTypes[(i + 1) % 4]);
    log->add_risk_levels(kRiskLevels[i % 4]);
    log->set_operation_result(i % 9 == 0 ? "failed" : "success");
    log->set_overview(Text("changed lan-%05d", i % 5000));
    log->set_detail(Text("route 10.%d.%d.0/24 added", (i >> 8) & 255, i & 255));
    // Each part cycles on its own, so the times are valid but not in order. Row 100 gives
    // 2026-12-17 04:40:41.
    log->set_log_time(Text("2026-12-%02d %02d:%02d:%02d", 1 + i % 28, i % 24, i % 60, i % 59));
  }
  return reply;
}

Web::Audit::TemplateListResponse AuditTemplateList(int rows) {
  Web::Audit::TemplateListResponse reply;
  // Unlike the other replies, this one gets no total or page figures.
  reply.mutable_templates()->Reserve(rows);
  for (int i = 0; i < rows; ++i) {
    auto* t = reply.add_templates();
    t->set_audit_id(Text("%d", 700000 + i));
    t->set_audit_name(Text("weekly-review-%05d", i));
    t->set_audit_type("custom");
    if (i % 3 != 0) t->set_username(Text("user-%05d", i % 3000));
    // Takes consecutive entries, at most 3 out of 4 in either loop, so no type appears twice in a
    // template. Row 5 has two user types and three event types, both starting at index 1.
    for (int k = 0; k < 1 + i % 2; ++k) t->add_user_types(kUserTypes[(i + k) % 4]);
    for (int k = 0; k < 1 + i % 3; ++k) t->add_event_types(kEventTypes[(i + k) % 4]);
    t->add_risk_levels(kRiskLevels[i % 4]);
    // Some templates keep no time range.
    if (i % 4 != 3) {
      auto* range = t->mutable_time_range();
      range->set_type(i % 2 == 0 ? "oneWeek" : "custom");
      // Only a custom range carries bounds, a start and an end 600000 apart, both moving with the
      // row index.
      if (i % 2 != 0) {
        range->add_range(1765000000 + i);
        range->add_range(1765600000 + i);
      }
    }
  }
  return reply;
}

// Uses the same columns as floorprint::AdminList, but leaves the alignment to the formatter. Tabs
// stand between cells, and the last cell ends with the newline alone.
std::string AdminTableText(const Web::AdminUser::ListFilterResponse& reply) {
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
