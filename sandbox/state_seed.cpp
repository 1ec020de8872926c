// The state a new sandbox starts with: its known accounts, groups, networks, service nodes,
// audit templates and a little history.

#include "sandbox/state.h"

#include <string>
#include <vector>

namespace sandbox {

namespace {

using AccessControl = manager::WebManager::CommonData::AccessControl;
using TrafficInfo = manager::WebManager::RegularUser::StaticInfoResponse::TrafficInfo;

// Builds a complete sample State in memory. Seed fills it table by table, while the helpers before
// it assemble the nested schema messages and the entries that share fixed values. Entries refer to
// each other by plain text: networks to their groups by id, users to their group by name, service
// nodes to networks by id. Nothing here checks these links, so an id or name must be changed
// wherever it is used. Only the times of the audit history depend on `now`; the rest is the same
// on every call.
AccessControl DefaultRule() {
  AccessControl rule;
  auto* time = rule.mutable_time_rule();
  // One flag for each day of the week, all set; with the hours below the rule covers every day
  // from start to end.
  for (int i = 0; i < 7; ++i) time->add_weekdays(true);
  time->set_start_time("00:00:00");
  time->set_end_time("23:59:59");
  auto* traffic = rule.mutable_traffic_rule();
  traffic->set_limit_type("unlimited");
  traffic->set_period_length(1);
  traffic->set_period_unit("month");
  traffic->set_traffic_limit(9999);
  traffic->set_traffic_limit_unit("gb");
  return rule;
}

// The percentage is stored as given and not worked out from the amount, so the caller must keep
// the shares of one list in step.
TrafficInfo Traffic(const std::string& id, const std::string& name, double amount, int percent) {
  TrafficInfo info;
  info.set_device_id(id);
  info.set_device_name(name);
  // The field is called "static" in the schema; protobuf adds the last underscore because the word
  // is reserved in C++.
  info.set_static_(amount);
  info.set_percent(percent);
  return info;
}

manager::WebManager::CommonData::ServiceNodeSystemStatus System(const std::string& host,
                                                                const std::string& ip,
                                                                double load) {
  manager::WebManager::CommonData::ServiceNodeSystemStatus system;
  system.set_hostname(host);
  system.set_ip(ip);
  system.set_cores("4");
  const char* times[] = {"10:00", "10:05", "10:10"};
  for (int i = 0; i < 3; ++i) {
    auto* cpu = system.add_cpu();
    cpu->set_date(times[i]);
    // `load` is a fraction and the samples are percentages that rise by 3: a load of 0.2 gives
    // about 20, 23 and 26.
    cpu->set_data(load * 100 + i * 3);
  }
  system.mutable_total_disk()->set_unit("GB");
  system.mutable_total_disk()->set_data(120);
  system.mutable_total_mem()->set_unit("GB");
  system.mutable_total_mem()->set_data(8);
  auto* mem = system.add_mem();
  mem->set_date("10:10");
  mem->set_data(41.5);
  system.mutable_bps()->set_unit("Mbps");
  // mutable_bps creates the message on first use and returns the same one afterwards, so both
  // directions end up beside the unit set above.
  auto* in = system.mutable_bps()->add_in();
  in->set_date("10:10");
  in->set_data(12.5);
  auto* out = system.mutable_bps()->add_out();
  out->set_date("10:10");
  out->set_data(3.25);
  return system;
}

ServiceNode Node(const std::string& code, const std::string& name, const std::string& address,
                 const std::string& status, const std::string& network,
                 const std::string& version) {
  ServiceNode node;
  node.id = code;
  node.status = status;
  node.currentVersion = version;
  node.latestVersion = "2.4.1";
  node.config.set_service_name(name);
  node.config.set_service_address(address);
  node.config.set_port_range_start(51820);
  node.config.set_port_range_end(51830);
  // Without this test an empty `network` would be added as a joined network with an empty name.
  if (!network.empty()) node.config.add_joined_networks(network);
  node.config.set_mode("gateway");
  // A node without a code keeps an empty system status. For the others the node's name serves as
  // host name, and any status but "online" gets the low load.
  if (!code.empty()) node.system = System(name, address, status == "online" ? 0.2 : 0.05);
  return node;
}

// Makes a template with exactly one value in each of its three filters; `span` becomes the type of
// the time range.
Template SystemTemplate(int id, const std::string& name, const std::string& span,
                        const std::string& userType, const std::string& eventType,
                        const std::string& risk) {
  Template t;
  t.system = true;
  t.data.set_audit_id(std::to_string(id));
  t.data.set_audit_name(name);
  t.data.set_audit_type("system");
  t.data.add_user_types(userType);
  t.data.add_event_types(eventType);
  t.data.add_risk_levels(risk);
  t.data.mutable_time_range()->set_type(span);
  return t;
}

}  // namespace

// `now` is in seconds, as the history below subtracts 86400 from it for each day.
State Seed(std::int64_t now) {
  State s;
  const std::string created = "2026-01-05 09:00:00";
  s.admins = {
      {"admin", "Admin.2026", "admin@sandbox.test", 0, false, created},
      {"ops", "Ops.2026", "ops@sandbox.test", 0, true, created},
      {"nodekeeper", "Node.2026", "", 1, false, created},
  };
  s.encryption = {"chacha20-poly1305", "aes-256-gcm", "aes-128-gcm"};

  s.networkGroups = {{"1", "headquarters"}, {"2", "public"}};
  // One past the highest group id above, so the next group does not repeat an id.
  s.nextNetworkGroup = 3;
  // The last value of each entry is the id of a group from the list above, and each encryption is
  // one of the three names in s.encryption.
  s.networks = {
      {"113664", "office-lan", "private", {"10.10.0.0/16"}, "aes-256-gcm", "1"},
      {"113665", "lab", "private", {"10.20.0.0/16", "10.21.0.0/16"}, "chacha20-poly1305", "1"},
      {"113666", "public-web", "public", {"203.0.113.0/24"}, "aes-128-gcm", "2"},
      // The network and the service node (below) that the help's examples name.
      {"12345", "guest-wifi", "public", {"198.51.100.0/24"}, "aes-128-gcm", "2"},
  };
  // One past the highest id in the list, 113666. The id 12345 lies far below, so counting up from
  // here does not meet it.
  s.nextNetwork = 113667;

  // The list holds ids of network groups: "1" is headquarters, the group of office-lan and lab.
  UserGroup staff{"staff", {"1"}, DefaultRule()};
  s.userGroups = {staff};
  // std::nullopt means that the user has no access rule of its own, and the JSON form then has no
  // access_control key.
  User alice{"alice", "Alice.2026", "regular", "", "staff", created, std::nullopt, {}, {}};
  // The shares match the amounts: 1.5 of 2 is 75 percent and 0.5 of 2 is 25. Below, 12 of 15 is 80
  // and 3 of 15 is 20.
  alice.up = {Traffic("dev-a1", "alice-laptop", 1.5, 75),
              Traffic("dev-a2", "alice-phone", 0.5, 25)};
  alice.down = {Traffic("dev-a1", "alice-laptop", 12, 80), Traffic("dev-a2", "alice-phone", 3, 20)};
  User bob{"bob", "Bob.2026", "regular", "", "staff", created, std::nullopt, {}, {}};
  User carol{"carol", "Carol.2026", "shortTerm", "2027-06-30", "", created, std::nullopt, {}, {}};
  // The list takes copies, so alice's traffic has to be filled in before this line.
  s.users = {alice, bob, carol};

  // Node sets the same latest version for all of them, 2.4.1, so sn-lab-1 with 2.3.0 is the one
  // that runs an older version.
  s.serviceNodes = {
      Node("hQ7xK2mP", "sn-hq-1", "192.168.10.11", "online", "113664", "2.4.1"),
      Node("Lb4nR8sT", "sn-lab-1", "192.168.20.11", "abnormal", "113665", "2.3.0"),
      Node("Ed9wV3cZ", "sn-edge-1", "198.51.100.7", "offline", "113666", "2.4.1"),
      Node("", "sn-spare", "192.168.10.99", "inactive", "", ""),
      Node("xXyYzZ", "sn-guest-1", "198.51.100.2", "online", "12345", "2.4.1"),
  };
  // Index 1 is sn-lab-1, the node with the status "abnormal"; reordering the list would move these
  // errors to another node. Both messages go into one text, separated by a line break.
  s.serviceNodes[1].errors =
      "2026-12-14 23:10:02 handshake timeout from 10.20.3.7\n"
      "2026-12-15 02:44:51 port 51824 already in use";

  const struct {
    const char* name;
    const char* span;
    const char* user;
    const char* event;
    const char* risk;
  } templates[] = {
      {"All events, three days", "threeDay", "all", "all", "all"},
      {"All events, one week", "oneWeek", "all", "all", "all"},
      {"All events, one month", "oneMonth", "all", "all", "all"},
      {"High risk, three days", "threeDay", "all", "all", "high"},
      {"High risk, one week", "oneWeek", "all", "all", "high"},
      {"High risk, one month", "oneMonth", "all", "all", "high"},
      {"Logins, one week", "oneWeek", "all", "authentication", "all"},
      {"User changes, one week", "oneWeek", "all", "userManagement", "all"},
      {"Network changes, one week", "oneWeek", "all", "networkManagement", "all"},
      {"Service node changes, one week", "oneWeek", "all", "serviceManagement", "all"},
      {"Configuration changes, one week", "oneWeek", "all", "configManagement", "all"},
      {"Service access, one week", "oneWeek", "all", "serviceAccess", "all"},
      {"Privileged admins, one month", "oneMonth", "networkAdmin", "all", "all"},
      {"Node admins, one month", "oneMonth", "serviceAdmin", "all", "all"},
      {"Short-term users, one month", "oneMonth", "shortTermUser", "all", "all"},
  };
  // The fifteen templates get the ids 10001 to 10015. The increment after each use leaves `id` at
  // 10016, which becomes the next free number below.
  int id = 10001;
  for (const auto& t : templates) {
    s.templates.push_back(SystemTemplate(id++, t.name, t.span, t.user, t.event, t.risk));
  }
  s.nextTemplate = static_cast<std::uint64_t>(id);

  // A little history, so that the statistics show something before the first call.
  const struct {
    // Seconds before `now`: 2 * 86400 + 3600 is two days and one hour. The entries run from oldest
    // to newest, so ids and times rise together.
    std::int64_t ago;
    const char* user;
    const char* type;
    const char* operation;
    const char* object;
    const char* event;
    const char* risk;
    bool ok;
  } history[] = {
      {2 * 86400 + 3600, "alice", "regularUser", "connect", "office-lan", "serviceAccess", "normal",
       true},
      {2 * 86400, "admin", "networkAdmin", "AdminUserLogin", "admin", "authentication", "normal",
       true},
      {86400 + 7200, "carol", "shortTermUser", "connect", "public-web", "serviceAccess", "normal",
       true},
      {86400 + 600, "bob", "regularUser", "connect", "lab", "serviceAccess", "high", false},
      {86400, "nodekeeper", "serviceAdmin", "SetServiceNodeOffline", "Ed9wV3cZ",
       "serviceManagement", "normal", true},
      {5400, "", "", "handshake", "sn-lab-1", "serviceManagement", "mid", false},
  };
  for (const auto& h : history) {
    AuditRecord r;
    // Taking the id from the counter leaves nextAudit one past the last record, ready for the next
    // one.
    r.id = s.nextAudit++;
    r.time = now - h.ago;
    r.username = h.user;
    r.userType = h.type;
    r.operation = h.operation;
    r.object = h.object;
    // The handshake entry is recognised by its age of 5400 seconds and names the service node as
    // its device; the others get a name such as "alice-device". A change to that age has to be
    // made here too, and another entry of the same age would also get the node's name.
    r.device = h.ago == 5400 ? "sn-lab-1" : std::string(h.user) + "-device";
    r.eventType = h.event;
    r.riskLevel = h.risk;
    r.ok = h.ok;
    // Gives texts such as "connect office-lan succeeded" or "connect lab failed"; the detail is
    // the same text.
    r.overview = std::string(h.operation) + " " + h.object + (h.ok ? " succeeded" : " failed");
    r.detail = r.overview;
    s.audit.push_back(r);
  }
  return s;
}

}  // namespace sandbox
