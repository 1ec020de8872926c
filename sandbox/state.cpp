/*
 * Makes the sandbox's starting state, turns a state into JSON and back, and reads and writes the
 * state file. Seed fills a State with sample data. Document builds the JSON for both ToJson, which
 * Save writes out, and WithoutAudit, which serves to compare states. On the way back, Load reads
 * the bytes under a size limit and FromJson walks them with Object, whose readers share one slot
 * for the first problem found. Document and FromJson must agree on every key: a field written but
 * not read is lost on the next load, and one read but not written makes the file refused.
 */
#include "sandbox/state.h"

#include <fcntl.h>
#include <google/protobuf/util/json_util.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>

#include "utils/file.h"

namespace sandbox {

namespace {

using json = nlohmann::json;
using redidore::Error;
using redidore::Fail;
using redidore::MaybeError;
using redidore::Result;
using AccessControl = manager::WebManager::CommonData::AccessControl;
using TrafficInfo = manager::WebManager::RegularUser::StaticInfoResponse::TrafficInfo;

// Seven weekday flags, the whole day and no traffic limit. The amount, period and unit are filled
// in even though the type is "unlimited", so that no field of the rule is left at zero or empty.
AccessControl DefaultRule() {
  AccessControl rule;
  auto* time = rule.mutable_time_rule();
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

// `percent` is taken as given, not worked out, so the caller must keep the shares in step with the
// amounts: Seed's 1.5 and 0.5 are 75 and 25 percent of 2, and its 12 and 3 are 80 and 20 percent
// of 15.
TrafficInfo Traffic(const std::string& id, const std::string& name, double amount, int percent) {
  TrafficInfo info;
  info.set_device_id(id);
  info.set_device_name(name);
  // The field is called `static`, a C++ keyword, so protobuf's generated setter carries an extra
  // underscore.
  info.set_static_(amount);
  info.set_percent(percent);
  return info;
}

// Sample readings for one node. Only the host, the address and the processor figures differ
// between nodes; the memory, disk and traffic figures are the same for all.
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
    // `load` is a fraction and the readings are percentages rising by 3 a step: 0.2 gives 20, 23
    // and 26, while 0.05 gives 5, 8 and 11.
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
  auto* in = system.mutable_bps()->add_in();
  in->set_date("10:10");
  in->set_data(12.5);
  auto* out = system.mutable_bps()->add_out();
  out->set_date("10:10");
  out->set_data(3.25);
  return system;
}

// `code` and `network` may be empty. The latest version is the same for all nodes, so the
// `version` passed in decides whether a node is shown as needing an update.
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
  // Without this test a node outside all networks would get one joined network with an empty id.
  if (!network.empty()) node.config.add_joined_networks(network);
  node.config.set_mode("gateway");
  // A node without an id keeps an empty system status, and GetServiceNodeList leaves it out of the
  // reply for such a node. Abnormal and offline nodes share the lower load.
  if (!code.empty()) node.system = System(name, address, status == "online" ? 0.2 : 0.05);
  return node;
}

// Each filter of the template gets exactly one value, and `system` marks it as built in. The
// numeric id is stored as decimal text, so 10001 becomes "10001".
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

// What a document is made for: the file, or a comparison of states, which leaves the audit log
// out and holds each message of the schema as its bytes (far quicker to make than its JSON form).
enum class Form { File, Comparison };

// Gives a nested object for the file and a string of hex digits for a comparison. Only the first
// can be read back by Object::Message.
json Proto(const google::protobuf::Message& message, Form form) {
  std::string text;
  if (form == Form::Comparison) {
    // Hex keeps different messages different. Serialized bytes are often not valid UTF-8, and
    // WithoutAudit's dump replaces invalid bytes, so raw bytes could make two unlike messages look
    // the same.
    static const char digits[] = "0123456789abcdef";
    // The byte has to be unsigned: as a negative `char`, 0x80 and above would index before the
    // table. 0x3a gives "3a".
    for (const unsigned char byte : message.SerializeAsString()) {
      text += digits[byte >> 4];
      text += digits[byte & 15];
    }
    return text;
  }
  google::protobuf::util::JsonPrintOptions options;
  // Keeps the schema's own field names, which match the underscored keys Document uses, instead of
  // lowerCamelCase.
  options.preserve_proto_field_names = true;
  (void)google::protobuf::util::MessageToJsonString(message, &text, options);
  // Parsed again so that the message nests in the document as an object and not as a quoted
  // string.
  return json::parse(text);
}

template <typename M>
json Protos(const std::vector<M>& messages, Form form) {
  // Starts as an array so that no messages give [], which Messages accepts, and not null, which it
  // refuses.
  json out = json::array();
  for (const auto& m : messages) out.push_back(Proto(m, form));
  return out;
}

// No state nests deeper than a few levels; a document that does is not a state.
constexpr int kMaxDepth = 64;

// Words for the type of a value, used in problem messages. They tell what was found without
// showing the value, which may be a password or a token.
std::string Kind(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "true or false";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    case json::value_t::number_float: return "a fraction";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "a number";
    default: return "something else";
  }
}

// A reason from the schema's JSON reader, on one line and short: it may quote the document.
std::string Brief(std::string_view reason) {
  constexpr size_t kLimit = 100;
  std::string out;
  // Control characters, newlines included, become '?'. The cast matters where `char` is signed:
  // the bytes of non-ASCII letters would be negative, fall below 0x20 and be replaced too.
  for (const char c : reason.substr(0, kLimit)) {
    out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
  }
  // The dots mark a cut: a reason of 130 bytes gives its first 100 and "...", while one of exactly
  // 100 stays whole.
  if (reason.size() > kLimit) out += "...";
  return out;
}

// One object of the state document, read field by field with every field's type checked. The
// first problem found is kept in `problem`, naming the field by its path ("admins[2].permission:
// expected a number, not a string"); after it every read gives an empty value, so that a reader
// checks once at the end.
class Object {
 public:
  // Keeps references to `value` and `problem`, so both must outlive the reader. Nested readers are
  // given the same `problem`, which is how a bad field deep in the document stops the reading of
  // everything after it.
  Object(const json& value, std::string path, std::optional<Error>& problem)
      : value_(value), path_(std::move(path)), problem_(problem) {}

  // For optional fields: it records no problem when the key is absent. A key holding null is
  // present, and reading it then fails the type check.
  bool Has(const char* key) const { return value_.contains(key); }

  std::string Text(const char* key) {
    const json* field = Field(key, &json::is_string, "a string");
    return field != nullptr ? field->get<std::string>() : std::string();
  }

  bool Boolean(const char* key) {
    const json* field = Field(key, &json::is_boolean, "true or false");
    return field != nullptr && field->get<bool>();
  }

  // A whole number from `min` to `max`.
  template <typename T>
  T Integer(const char* key, T min = std::numeric_limits<T>::min(),
            T max = std::numeric_limits<T>::max()) {
    const json* field = Field(key, &json::is_number, "a number");
    if (field == nullptr) return 0;
    // The check above lets fractions through so that they get this clearer message. The form
    // counts, not the value: 1.0 is stored as a fraction and refused.
    if (!field->is_number_integer()) {
      Problem(Name(key), "expected a whole number, not a fraction");
      return 0;
    }
    // The std::cmp functions compare by value across signed and unsigned types. With a plain >=,
    // -1 against an unsigned minimum of 0 would turn into a huge number and pass.
    const auto within = [&](auto n) {
      return std::cmp_greater_equal(n, min) && std::cmp_less_equal(n, max);
    };
    // The parser stores negative numbers as signed and the others as unsigned, so each is read in
    // its own type. 18446744073709551615 is then refused for a signed 64-bit field instead of
    // turning into -1.
    const bool fits = field->is_number_unsigned() ? within(field->get<std::uint64_t>())
                                                  : within(field->get<std::int64_t>());
    if (!fits) {
      Problem(Name(key),
              "expected a number from " + std::to_string(min) + " to " + std::to_string(max));
      return 0;
    }
    return field->is_number_unsigned() ? static_cast<T>(field->get<std::uint64_t>())
                                       : static_cast<T>(field->get<std::int64_t>());
  }

  std::vector<std::string> Texts(const char* key) {
    std::vector<std::string> out;
    const json* field = Field(key, &json::is_array, "an array");
    // Stops at the first bad item. What was gathered up to then is still returned, which does no
    // harm because the caller drops everything once a problem is set.
    for (size_t i = 0; field != nullptr && i < field->size() && !problem_; ++i) {
      const json& item = (*field)[i];
      if (!item.is_string()) Problem(Item(key, i), "expected a string, not " + Kind(item));
      if (!problem_) out.push_back(item.get<std::string>());
    }
    return out;
  }

  std::map<std::string, std::string> TextMap(const char* key) {
    std::map<std::string, std::string> out;
    const json* field = Field(key, &json::is_object, "an object");
    if (field == nullptr) return out;
    for (const auto& [name, item] : field->items()) {
      if (!item.is_string()) {
        // Not the entry's name: the sessions' names are their tokens.
        Problem(Name(key), "expected strings only, not " + Kind(item));
        return {};
      }
      out[name] = item.get<std::string>();
    }
    return out;
  }

  // A message of the schema, in its JSON form.
  template <typename M>
  void Message(const char* key, M& out) {
    // Checking for an object first gives a wrong type the same wording as any other field; only
    // then does protobuf's reader see it.
    if (const json* field = Field(key, &json::is_object, "an object"))
      Parse(*field, Name(key), out);
  }

  template <typename M>
  void Messages(const char* key, std::vector<M>& out) {
    const json* field = Field(key, &json::is_array, "an array");
    for (size_t i = 0; field != nullptr && i < field->size() && !problem_; ++i) {
      const json& item = (*field)[i];
      if (!item.is_object()) {
        Problem(Item(key, i), "expected an object, not " + Kind(item));
      } else {
        // The new element is filled in place. It stays in `out` even if it fails to parse, but the
        // problem is then set and FromJson gives back no state.
        Parse(item, Item(key, i), out.emplace_back());
      }
    }
  }

  // Reads each object of the array `key` with `read(Object&)`.
  template <typename F>
  void Each(const char* key, F&& read) {
    const json* field = Field(key, &json::is_array, "an array");
    for (size_t i = 0; field != nullptr && i < field->size() && !problem_; ++i) {
      const json& item = (*field)[i];
      if (!item.is_object()) {
        Problem(Item(key, i), "expected an object, not " + Kind(item));
      } else {
        // The nested reader's path carries the index, so a problem inside it reads like
        // "users[3].group: missing".
        Object object(item, Item(key, i), problem_);
        read(object);
      }
    }
  }

  // Reads the object `key` with `read(Object&)`.
  template <typename F>
  void With(const char* key, F&& read) {
    if (const json* field = Field(key, &json::is_object, "an object")) {
      Object object(*field, Name(key), problem_);
      read(object);
    }
  }

 private:
  // The field `key`, or null when it is missing or not what `is` checks (the problem is then
  // kept) or when a problem was found before.
  const json* Field(const char* key, bool (json::*is)() const noexcept, const char* expected) {
    if (problem_) return nullptr;
    const auto it = value_.find(key);
    if (it == value_.end()) {
      Problem(Name(key), "missing");
      return nullptr;
    }
    // A null is found but fails every check used in this class, so it is reported as "not null"
    // and not as missing.
    if (!((*it).*is)()) {
      Problem(Name(key), std::string("expected ") + expected + ", not " + Kind(*it));
      return nullptr;
    }
    return &*it;
  }

  template <typename M>
  void Parse(const json& value, const std::string& where, M& out) {
    // Dumped to text again because protobuf reads JSON only as text. Its default options refuse
    // unknown fields, so a misspelt or removed field of a message is a problem and is not passed
    // over.
    const auto status = google::protobuf::util::JsonStringToMessage(value.dump(), &out);
    if (!status.ok()) {
      Problem(where, "not a valid " + out.GetDescriptor()->name() + ": " +
                         Brief(status.message().as_string()));
    }
  }

  void Problem(const std::string& where, const std::string& what) {
    // Only the first problem is kept; later ones may merely follow from it.
    if (!problem_) problem_ = Error{where + ": " + what};
  }

  // Paths grow level by level: the document's own path is empty, so its first network is
  // "networks[0]"; within it Name gives "networks[0].routed" and Item "networks[0].routed[1]".
  std::string Name(const char* key) const { return path_.empty() ? key : path_ + "." + key; }
  std::string Item(const char* key, size_t i) const {
    return Name(key) + "[" + std::to_string(i) + "]";
  }

  const json& value_;
  std::string path_;
  std::optional<Error>& problem_;
};

}  // namespace

// `now` moves only the audit history; all else is fixed. The entries refer to each other by id or
// name: networks to their group, nodes to their network, users to "staff", and the history to
// networks and nodes. Changing an id here means changing it wherever it is used.
State Seed(std::int64_t now) {
  State s;
  const std::string created = "2026-01-05 09:00:00";
  // The values go by position: name, password, e-mail, permission, mfa and creation time. The last
  // admin has permission 1 and no e-mail address.
  s.admins = {
      {"admin", "Admin.2026", "admin@sandbox.local", 0, false, created},
      {"ops", "Ops.2026", "ops@sandbox.local", 0, true, created},
      {"nodekeeper", "Node.2026", "", 1, false, created},
  };
  s.encryption = {"chacha20-poly1305", "aes-256-gcm", "aes-128-gcm"};

  s.networkGroups = {{"1", "headquarters"}, {"2", "public"}};
  // The counters must lie past the ids used above, or a new entry would share an id with a seeded
  // one: groups 1 and 2 are taken here, and networks up to 113666 below.
  s.nextNetworkGroup = 3;
  s.networks = {
      {"113664", "office-lan", "private", {"10.10.0.0/16"}, "aes-256-gcm", "1"},
      {"113665", "lab", "private", {"10.20.0.0/16", "10.21.0.0/16"}, "chacha20-poly1305", "1"},
      {"113666", "public-web", "public", {"203.0.113.0/24"}, "aes-128-gcm", "2"},
  };
  s.nextNetwork = 113667;

  UserGroup staff{"staff", {"1"}, DefaultRule()};
  s.userGroups = {staff};
  // The std::nullopt stands for no access control of the user's own; Document then leaves the key
  // out. Of the three users only carol has an expiry date, and she is in no group.
  User alice{"alice", "Alice.2026", "regular", "", "staff", created, std::nullopt, {}, {}};
  alice.up = {Traffic("dev-a1", "alice-laptop", 1.5, 75),
              Traffic("dev-a2", "alice-phone", 0.5, 25)};
  alice.down = {Traffic("dev-a1", "alice-laptop", 12, 80), Traffic("dev-a2", "alice-phone", 3, 20)};
  User bob{"bob", "Bob.2026", "regular", "", "staff", created, std::nullopt, {}, {}};
  User carol{"carol", "Carol.2026", "shortTerm", "2027-06-30", "", created, std::nullopt, {}, {}};
  s.users = {alice, bob, carol};

  // The last node has no id, network or version, so Node gives it neither a joined network nor a
  // system status.
  s.serviceNodes = {
      Node("hQ7xK2mP", "sn-hq-1", "192.168.10.11", "online", "113664", "2.4.1"),
      Node("Lb4nR8sT", "sn-lab-1", "192.168.20.11", "abnormal", "113665", "2.3.0"),
      Node("Ed9wV3cZ", "sn-edge-1", "198.51.100.7", "offline", "113666", "2.4.1"),
      Node("", "sn-spare", "192.168.10.99", "inactive", "", ""),
  };
  // Goes by position: index 1 is sn-lab-1, the one node seeded as abnormal. Reordering the list
  // would give these errors to another node. Errors are one text with a line for each, which
  // GetServiceNodeInfoByID relies on when it shows the first.
  s.serviceNodes[1].errors =
      "2026-12-14 23:10:02 handshake timeout from 10.20.3.7\n"
      "2026-12-15 02:44:51 port 51824 already in use";

  // The columns stand in the order in which SystemTemplate takes them after the id.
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
  int id = 10001;
  for (const auto& t : templates) {
    s.templates.push_back(SystemTemplate(id++, t.name, t.span, t.user, t.event, t.risk));
  }
  // `id` is already one past the last template: the 15 rows take 10001 to 10015, which leaves
  // 10016 for the next one.
  s.nextTemplate = static_cast<std::uint64_t>(id);

  // A little history, so that the statistics show something before the first call.
  const struct {
    // Seconds before `now`. The rows run from the oldest (176400) to the newest (5400), so that
    // ids rise with time as they are handed out below.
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
    r.id = s.nextAudit++;
    r.time = now - h.ago;
    r.username = h.user;
    r.userType = h.type;
    r.operation = h.operation;
    r.object = h.object;
    // The row 5400 seconds old has no user, so its device is the node itself; the others get a
    // name like "alice-device". The row is recognised by its age, so changing that number in the
    // table means changing it here.
    r.device = h.ago == 5400 ? "sn-lab-1" : std::string(h.user) + "-device";
    r.eventType = h.event;
    r.riskLevel = h.risk;
    r.ok = h.ok;
    // Bob's refused connection, for example, becomes "connect lab failed". The detail repeats the
    // same text.
    r.overview = std::string(h.operation) + " " + h.object + (h.ok ? " succeeded" : " failed");
    r.detail = r.overview;
    s.audit.push_back(r);
  }
  return s;
}

namespace {

// The one place that decides what is saved and what counts as a change. A field of State left out
// here is neither kept in the file nor noticed when it alone changes.
json Document(const State& s, Form form) {
  json j;
  j["version"] = 1;
  // Each list is set to an array before it is filled. Otherwise an empty one would be written as
  // null, and FromJson would refuse the file on the next load.
  j["admins"] = json::array();
  for (const auto& a : s.admins) {
    j["admins"].push_back({{"username", a.username},
                           {"password", a.password},
                           {"email", a.email},
                           {"permission", a.permission},
                           {"mfa", a.mfa},
                           {"create_time", a.createTime}});
  }
  j["users"] = json::array();
  for (const auto& u : s.users) {
    json item = {{"username", u.username},   {"password", u.password},
                 {"user_type", u.userType},  {"expire_time", u.expireTime},
                 {"group", u.group},         {"create_time", u.createTime},
                 {"up", Protos(u.up, form)}, {"down", Protos(u.down, form)}};
    // Written only when the user has a rule, so that "no rule" stays apart from an empty rule.
    // FromJson asks Has before reading it.
    if (u.accessControl) item["access_control"] = Proto(*u.accessControl, form);
    j["users"].push_back(item);
  }
  j["user_groups"] = json::array();
  for (const auto& g : s.userGroups) {
    j["user_groups"].push_back({{"name", g.name},
                                {"network_groups", g.networkGroups},
                                {"access_control", Proto(g.accessControl, form)}});
  }
  j["networks"] = json::array();
  for (const auto& n : s.networks) {
    j["networks"].push_back({{"id", n.id},
                             {"name", n.name},
                             {"prop", n.prop},
                             {"routed", n.routed},
                             {"encryption", n.encryption},
                             {"group_id", n.groupId}});
  }
  j["network_groups"] = json::array();
  for (const auto& g : s.networkGroups)
    j["network_groups"].push_back({{"id", g.id}, {"name", g.name}});
  j["service_nodes"] = json::array();
  for (const auto& n : s.serviceNodes) {
    j["service_nodes"].push_back({{"id", n.id},
                                  {"status", n.status},
                                  {"errors", n.errors},
                                  {"current_version", n.currentVersion},
                                  {"latest_version", n.latestVersion},
                                  {"config", Proto(n.config, form)},
                                  {"system", Proto(n.system, form)}});
  }
  j["templates"] = json::array();
  for (const auto& t : s.templates) {
    j["templates"].push_back({{"data", Proto(t.data, form)}, {"system", t.system}});
  }
  // Serving a call adds an audit record, so with the log in the comparison every recorded call
  // would look like a change. The audit counter below is left out for the same reason.
  if (form == Form::File) {
    j["audit"] = json::array();
    for (const auto& r : s.audit) {
      j["audit"].push_back({{"id", r.id},
                            {"time", r.time},
                            {"username", r.username},
                            {"user_type", r.userType},
                            {"operation", r.operation},
                            {"object", r.object},
                            {"device", r.device},
                            {"event_type", r.eventType},
                            {"risk_level", r.riskLevel},
                            {"ok", r.ok},
                            {"overview", r.overview},
                            {"detail", r.detail}});
    }
  }
  j["encryption"] = s.encryption;
  j["sessions"] = s.sessions;
  j["last_batch"] = s.lastBatch;
  j["next"] = {{"network", s.nextNetwork},
               {"network_group", s.nextNetworkGroup},
               {"template", s.nextTemplate}};
  if (form == Form::File) j["next"]["audit"] = s.nextAudit;
  return j;
}

}  // namespace

std::string ToJson(const State& state) {
  // Indented by one space. Text that is not valid UTF-8 gets replacement characters; with the
  // default handler, dump would throw.
  return Document(state, Form::File).dump(1, ' ', false, json::error_handler_t::replace);
}

std::string WithoutAudit(const State& state) {
  // An indent of -1 puts all on one line. Object keys come out sorted, so equal states give equal
  // text and the two can be compared as strings.
  return Document(state, Form::Comparison).dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<State> FromJson(const std::string& text) {
  // The parser keeps its own stack, but a value nested deeper than any state is refused all the
  // same: what is kept of the document is later copied and printed by recursive code.
  bool tooDeep = false;
  json j;
  try {
    // Returning false drops a value but does not stop the parser, so `tooDeep` stays set and all
    // that follows is dropped as well. The flag is looked at after parsing: a text that is also
    // malformed further on is reported as not valid JSON.
    j = json::parse(text, [&](int depth, json::parse_event_t, json&) {
      if (depth > kMaxDepth) tooDeep = true;
      return !tooDeep;
    });
  } catch (const json::parse_error& e) {
    // Gives the position only. The parser's own message can quote the text around it, and the file
    // holds passwords and session tokens.
    return Error{"not valid JSON (at byte " + std::to_string(e.byte) + ")"};
  } catch (const json::exception&) {
    // Reached by errors other than syntax, such as a number too large to store (1e999).
    return Error{"not valid JSON"};
  }
  if (tooDeep) return Error{"nested deeper than " + std::to_string(kMaxDepth) + " levels"};
  if (!j.is_object()) return Error{std::string("expected an object, not ") + Kind(j)};

  std::optional<Error> problem;
  Object doc(j, "", problem);
  // Read before anything else, so that a file of another version is refused for its version and
  // not for some field that differs. A missing or mistyped version reads as 0, which is why
  // `problem` is tested first: the reason given is then the field and not "unknown state version
  // 0".
  const int version = doc.Integer<int>("version");
  if (!problem && version != 1) return Error{"unknown state version " + std::to_string(version)};
  if (problem) return *problem;

  State s;
  doc.Each("admins", [&](Object& a) {
    // Braces evaluate their items from left to right, so the first bad field in this order is the
    // one reported. The order must also match the members of the struct.
    s.admins.push_back({a.Text("username"), a.Text("password"), a.Text("email"),
                        a.Integer<int>("permission", 0, 1), a.Boolean("mfa"),
                        a.Text("create_time")});
  });
  doc.Each("users", [&](Object& u) {
    // The reference stays valid because nothing else is added to `s.users` while this user is
    // read.
    User& user = s.users.emplace_back();
    user.username = u.Text("username");
    user.password = u.Text("password");
    user.userType = u.Text("user_type");
    user.expireTime = u.Text("expire_time");
    user.group = u.Text("group");
    user.createTime = u.Text("create_time");
    // `emplace` first makes an empty rule for Message to fill; a user without the key keeps no
    // rule at all.
    if (u.Has("access_control")) u.Message("access_control", user.accessControl.emplace());
    u.Messages("up", user.up);
    u.Messages("down", user.down);
  });
  doc.Each("user_groups", [&](Object& g) {
    UserGroup& group = s.userGroups.emplace_back();
    group.name = g.Text("name");
    group.networkGroups = g.Texts("network_groups");
    g.Message("access_control", group.accessControl);
  });
  doc.Each("networks", [&](Object& n) {
    s.networks.push_back({n.Text("id"), n.Text("name"), n.Text("prop"), n.Texts("routed"),
                          n.Text("encryption"), n.Text("group_id")});
  });
  doc.Each("network_groups", [&](Object& g) {
    s.networkGroups.push_back({g.Text("id"), g.Text("name")});
  });
  doc.Each("service_nodes", [&](Object& n) {
    ServiceNode& node = s.serviceNodes.emplace_back();
    node.id = n.Text("id");
    node.status = n.Text("status");
    node.errors = n.Text("errors");
    node.currentVersion = n.Text("current_version");
    node.latestVersion = n.Text("latest_version");
    n.Message("config", node.config);
    n.Message("system", node.system);
  });
  doc.Each("templates", [&](Object& t) {
    Template& entry = s.templates.emplace_back();
    t.Message("data", entry.data);
    entry.system = t.Boolean("system");
  });
  doc.Each("audit", [&](Object& r) {
    // The id is unsigned, so a negative one is refused; the time is signed and may lie before
    // 1970.
    s.audit.push_back({r.Integer<std::uint64_t>("id"), r.Integer<std::int64_t>("time"),
                       r.Text("username"), r.Text("user_type"), r.Text("operation"),
                       r.Text("object"), r.Text("device"), r.Text("event_type"),
                       r.Text("risk_level"), r.Boolean("ok"), r.Text("overview"),
                       r.Text("detail")});
  });
  s.encryption = doc.Texts("encryption");
  s.sessions = doc.TextMap("sessions");
  s.lastBatch = doc.Texts("last_batch");
  doc.With("next", [&](Object& next) {
    s.nextNetwork = next.Integer<std::uint64_t>("network");
    s.nextNetworkGroup = next.Integer<std::uint64_t>("network_group");
    s.nextTemplate = next.Integer<std::uint64_t>("template");
    s.nextAudit = next.Integer<std::uint64_t>("audit");
  });
  // One check is enough for all the reads above, since each does nothing once a problem is set.
  // The half-filled state is dropped.
  if (problem) return *problem;
  return s;
}

Result<State> Load(const std::string& path) {
  // 64 shifted by 20 bits is 67108864 bytes, or 64 MiB.
  constexpr size_t kLimit = 64 << 20;
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Error{std::strerror(errno)};
  // The reason is made into a string before `fail` runs, so closing the descriptor cannot change
  // the errno it was taken from.
  const auto fail = [&](std::string reason) {
    close(fd);
    return Error{std::move(reason)};
  };
  struct stat info;
  // Asks about the open descriptor and not the path, so the checks hold for the very file that is
  // read even if the path is replaced meanwhile.
  if (fstat(fd, &info) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  // Refuses a large file before memory is set aside for it. The size may still change, so the loop
  // checks again as it reads.
  if (static_cast<std::uint64_t>(info.st_size) > kLimit) return fail("larger than 64 MiB");
  std::string text(static_cast<size_t>(info.st_size), '\0');
  size_t done = 0;
  for (;;) {
    // The file may grow while it is read.
    if (done == text.size()) text.resize(std::min(kLimit + 1, done + 4096));
    // The buffer has room left here, so a result of 0 can only mean the end of the file. For 1000
    // bytes, the first read fills the buffer, it grows to 5096, and the second read gives 0.
    // Growth stops one byte past the limit, just enough to tell a file of exactly 64 MiB from a
    // larger one.
    const ssize_t n = read(fd, text.data() + done, text.size() - done);
    // A signal interrupted the read before it gave any bytes; `done` is unchanged, so the same
    // read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) break;
    done += static_cast<size_t>(n);
    if (done > kLimit) return fail("larger than 64 MiB");
  }
  close(fd);
  // Cuts off the unused end of the buffer, whose zero bytes would not parse as JSON. An empty file
  // becomes an empty text, which FromJson refuses.
  text.resize(done);
  return FromJson(text);
}

MaybeError Save(const std::string& path, const State& state) {
  // Mode 0600 stands for reading and writing by the owner alone: the text holds passwords and
  // session tokens as they are. A failure goes back to the caller.
  return redidore::ReplaceFile(path, ToJson(state), 0600);
}

}  // namespace sandbox
