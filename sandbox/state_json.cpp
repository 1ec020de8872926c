// The state as one JSON document, and back.

#include "sandbox/state.h"
#include "utils/json.h"

#include <google/protobuf/util/json_util.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>

namespace sandbox {

namespace {

using json = nlohmann::json;
using redidore::Error;
using redidore::Result;
using AccessControl = manager::WebManager::CommonData::AccessControl;
using ServiceNodeConfig = manager::WebManager::CommonData::ServiceNodeConfig;
using ServiceNodeSystemStatus = manager::WebManager::CommonData::ServiceNodeSystemStatus;
using TemplateData = manager::WebManager::Audit::TemplateData;
using TrafficInfo = manager::WebManager::RegularUser::StaticInfoResponse::TrafficInfo;

// Turns a State into JSON text and back, as a whole document, as single table rows, as journal
// lines and as plain lists of strings. Writing picks an Item overload by entry type and reading
// picks the matching Read overload, so a key changed in one must change in the other. Input text
// goes through Parse first; an object is then wrapped in an Object reader. Nested readers share
// one problem slot: the first error fills it, later reads give empty values, and the entry point
// has to test the slot before it uses what was read.
json Proto(const google::protobuf::Message& message) {
  std::string text;
  google::protobuf::util::JsonPrintOptions options;
  // Without this the printer would turn a schema name such as port_range_start into
  // portRangeStart.
  options.preserve_proto_field_names = true;
  (void)google::protobuf::util::MessageToJsonString(message, &text, options);
  return json::parse(text);
}

template <typename M>
json Protos(const std::vector<M>& messages) {
  // Starting from an array makes an empty list print as []; a default json value would print as
  // null, which Object::Messages refuses.
  json out = json::array();
  for (const auto& m : messages) out.push_back(Proto(m));
  return out;
}

// No state nests deeper than a few levels; a document that does is not a state.
constexpr int kMaxDepth = 64;

// Words the type of a value for the "expected ..., not ..." errors. The value itself is left out
// of the message. A number written as 2.0 is stored as a float and so counts as a fraction.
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
  for (const char c : reason.substr(0, kLimit)) {
    // The cast matters where char is signed: the bytes of a non-ASCII character would be negative
    // there, compare below 0x20 and all turn into question marks. As it stands only control
    // characters do, so a line break becomes one '?'.
    out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
  }
  // A reason of 130 bytes comes out as its first 100 followed by three dots; one of exactly 100 is
  // kept as it is.
  if (reason.size() > kLimit) out += "...";
  return out;
}

// A message of the schema from its JSON form `value`; the error names it by `where`.
template <typename M>
Result<M> ParseMessage(const json& value, const std::string& where) {
  M message;
  // The schema's reader takes text, so the parsed value is printed again for it. With its default
  // options it also refuses fields that the schema does not have.
  const auto status = google::protobuf::util::JsonStringToMessage(value.dump(), &message);
  if (!status.ok()) {
    return Error{where + ": not a valid " + message.GetDescriptor()->name() + ": " +
                 Brief(status.message().as_string())};
  }
  return message;
}

// One object of the state document, read field by field with every field's type checked. The
// first problem found is kept in `problem`, naming the field by its path ("admins[2].permission:
// expected a number, not a string"); after it every read gives an empty value, so that a reader
// checks once at the end.
class Object {
 public:
  // Both `value` and `problem` are kept by reference and must outlive the reader. The path is
  // empty for the top of a document; otherwise it is the prefix for the names in errors.
  Object(const json& value, std::string path, std::optional<Error>& problem)
      : value_(value), path_(std::move(path)), problem_(problem) {}

  // Tests for the key without recording a problem, which is how an optional field is told from a
  // required one: the other readers report a missing field.
  bool Has(const char* key) const { return value_.contains(key); }

  std::string Text(const char* key) {
    const json* field = Field(key, &json::is_string, "a string");
    return field != nullptr ? field->get<std::string>() : std::string();
  }

  // A false result can also mean that the field was missing or wrong, so it counts only once the
  // problem slot has been found empty.
  bool Boolean(const char* key) {
    const json* field = Field(key, &json::is_boolean, "true or false");
    return field != nullptr && field->get<bool>();
  }

  // A whole number from `min` to `max`.
  template <typename T>
  T Integer(const char* key, T min = std::numeric_limits<T>::min(),
            T max = std::numeric_limits<T>::max()) {
    // Asks for any number, fractions included, so that a fraction gets the more exact message
    // below.
    const json* field = Field(key, &json::is_number, "a number");
    if (field == nullptr) return 0;
    // The test goes by how the number was written: 3 passes, while 3.0 is refused although it has
    // a whole value.
    if (!field->is_number_integer()) {
      Problem(Name(key), "expected a whole number, not a fraction");
      return 0;
    }
    // The std::cmp functions compare by mathematical value across signed and unsigned types. With
    // plain operators, -1 checked against an unsigned minimum of 0 would be converted to a huge
    // number and pass that test.
    const auto within = [&](auto n) {
      return std::cmp_greater_equal(n, min) && std::cmp_less_equal(n, max);
    };
    // The parser stores non-negative integers as unsigned and negative ones as signed. Each is
    // fetched in its own form, so a value above the signed 64-bit maximum does not turn negative
    // before it is checked.
    const bool fits = field->is_number_unsigned() ? within(field->get<std::uint64_t>())
                                                  : within(field->get<std::int64_t>());
    if (!fits) {
      Problem(Name(key),
              "expected a number from " + std::to_string(min) + " to " + std::to_string(max));
      return 0;
    }
    // The range check has passed, so the value fits T and the cast loses nothing.
    return field->is_number_unsigned() ? static_cast<T>(field->get<std::uint64_t>())
                                       : static_cast<T>(field->get<std::int64_t>());
  }

  std::vector<std::string> Texts(const char* key) {
    std::vector<std::string> out;
    const json* field = Field(key, &json::is_array, "an array");
    // The problem slot is part of the loop condition: the first bad item ends the loop, and an
    // earlier problem means Field gave null and the loop does not start.
    for (size_t i = 0; field != nullptr && i < field->size() && !problem_; ++i) {
      const json& item = (*field)[i];
      if (!item.is_string()) Problem(Item(key, i), "expected a string, not " + Kind(item));
      // Problem has just filled the slot if the item is not a string, so this test also guards
      // get, which would throw on another type.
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
  M Message(const char* key) {
    const json* field = Field(key, &json::is_object, "an object");
    // ParseMessage gets the full path of the field, so a complaint from the schema's reader names
    // the place in the document. Take moves that error into the shared slot.
    return field != nullptr ? Take(ParseMessage<M>(*field, Name(key))) : M();
  }

  template <typename M>
  std::vector<M> Messages(const char* key) {
    std::vector<M> out;
    const json* field = Field(key, &json::is_array, "an array");
    for (size_t i = 0; field != nullptr && i < field->size() && !problem_; ++i) {
      const json& item = (*field)[i];
      if (!item.is_object()) {
        Problem(Item(key, i), "expected an object, not " + Kind(item));
      } else {
        // A message that fails to parse still adds an empty element; the slot is then set, the
        // loop ends, and the caller is expected to drop the result.
        out.push_back(Take(ParseMessage<M>(item, Item(key, i))));
      }
    }
    return out;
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
        // The inner reader shares the slot, so an error inside one item also stops this loop. Its
        // path grows from the outer one: item 2 of "admins" reads its email as "admins[2].email".
        Object object(item, Item(key, i), problem_);
        read(object);
      }
    }
  }

  // Reads the object `key` with `read(Object&)`.
  template <typename F>
  void With(const char* key, F&& read) {
    // When the field is missing or is no object, `read` is not called and what it would have
    // filled keeps its former values; Field has kept the problem.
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
    // `is` points to a member function of json, such as json::is_string, and is called here on the
    // field that was found.
    if (!((*it).*is)()) {
      Problem(Name(key), std::string("expected ") + expected + ", not " + Kind(*it));
      return nullptr;
    }
    // The pointer leads into the document itself, so it is good only while that document lives and
    // is not changed.
    return &*it;
  }

  // The value of `result`, or an empty one with its error kept as the problem.
  template <typename T>
  T Take(Result<T> result) {
    // On failure an earlier problem stays in place, and the caller gets a default value to carry
    // on with.
    if (result) return std::move(result).value();
    if (!problem_) problem_ = std::move(result).error();
    return T();
  }

  void Problem(const std::string& where, const std::string& what) {
    if (!problem_) problem_ = Error{where + ": " + what};
  }

  // At the top level the key stands alone, "version" and not ".version"; inside "next" the same
  // call gives "next.audit".
  std::string Name(const char* key) const { return path_.empty() ? key : path_ + "." + key; }
  std::string Item(const char* key, size_t i) const {
    return Name(key) + "[" + std::to_string(i) + "]";
  }

  const json& value_;
  std::string path_;
  std::optional<Error>& problem_;
};

json Item(const Admin& a) {
  // A braced list whose elements are all pairs starting with a string becomes a JSON object. Read
  // for Admin expects exactly these keys.
  return {{"username", a.username},     {"password", a.password}, {"email", a.email},
          {"permission", a.permission}, {"mfa", a.mfa},           {"create_time", a.createTime}};
}

json Item(const User& u) {
  json item = {{"username", u.username},  {"password", u.password},
               {"user_type", u.userType}, {"expire_time", u.expireTime},
               {"group", u.group},        {"create_time", u.createTime},
               {"up", Protos(u.up)},      {"down", Protos(u.down)}};
  // The key is written only when the user has a rule, and Read tests for it with Has, so "no rule"
  // and "an empty rule" stay different after a round trip.
  if (u.accessControl) item["access_control"] = Proto(*u.accessControl);
  return item;
}

json Item(const UserGroup& g) {
  return {{"name", g.name},
          {"network_groups", g.networkGroups},
          {"access_control", Proto(g.accessControl)}};
}

json Item(const Network& n) {
  return {{"id", n.id},
          {"name", n.name},
          {"prop", n.prop},
          {"routed", n.routed},
          {"encryption", n.encryption},
          {"group_id", n.groupId}};
}

json Item(const NetworkGroup& g) { return {{"id", g.id}, {"name", g.name}}; }

json Item(const ServiceNode& n) {
  return {{"id", n.id},
          {"status", n.status},
          {"errors", n.errors},
          {"current_version", n.currentVersion},
          {"latest_version", n.latestVersion},
          {"config", Proto(n.config)},
          {"system", Proto(n.system)}};
}

json Item(const Template& t) { return {{"data", Proto(t.data)}, {"system", t.system}}; }

json Item(const AuditRecord& r) {
  return {{"id", r.id},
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
          {"detail", r.detail}};
}

template <typename T>
json Items(const std::vector<T>& items) {
  json out = json::array();
  // The overload is chosen by the element type, so a new kind of entry needs its own Item before
  // it can be listed.
  for (const auto& item : items) out.push_back(Item(item));
  return out;
}

// The counters are numbers of the database too: at most its largest integer.
constexpr std::uint64_t kMaxCounter = std::numeric_limits<std::int64_t>::max();

void Read(Object& a, Admin& admin) {
  // The values are positional and must stay in the order in which Admin takes them. They are also
  // read in that order, which decides the problem reported first. A permission other than 0 or 1
  // is refused.
  admin = {a.Text("username"), a.Text("password"),
           a.Text("email"),    a.Integer<int>("permission", 0, 1),
           a.Boolean("mfa"),   a.Text("create_time")};
}

void Read(Object& u, User& user) {
  user.username = u.Text("username");
  user.password = u.Text("password");
  user.userType = u.Text("user_type");
  user.expireTime = u.Text("expire_time");
  user.group = u.Text("group");
  user.createTime = u.Text("create_time");
  // Only an absent key leaves the rule unset. A key with the value null passes Has and is then
  // reported as "expected an object, not null".
  if (u.Has("access_control")) user.accessControl = u.Message<AccessControl>("access_control");
  user.up = u.Messages<TrafficInfo>("up");
  user.down = u.Messages<TrafficInfo>("down");
}

void Read(Object& g, UserGroup& group) {
  group.name = g.Text("name");
  group.networkGroups = g.Texts("network_groups");
  group.accessControl = g.Message<AccessControl>("access_control");
}

void Read(Object& n, Network& network) {
  network = {n.Text("id"),      n.Text("name"),       n.Text("prop"),
             n.Texts("routed"), n.Text("encryption"), n.Text("group_id")};
}

void Read(Object& g, NetworkGroup& group) { group = {g.Text("id"), g.Text("name")}; }

void Read(Object& n, ServiceNode& node) {
  node.id = n.Text("id");
  node.status = n.Text("status");
  node.errors = n.Text("errors");
  node.currentVersion = n.Text("current_version");
  node.latestVersion = n.Text("latest_version");
  node.config = n.Message<ServiceNodeConfig>("config");
  node.system = n.Message<ServiceNodeSystemStatus>("system");
}

void Read(Object& t, Template& entry) {
  entry.data = t.Message<TemplateData>("data");
  entry.system = t.Boolean("system");
}

void Read(Object& r, AuditRecord& record) {
  // The id is unsigned but stops at the signed 64-bit maximum, while the time may be any signed
  // 64-bit number, negative ones included.
  record = {r.Integer<std::uint64_t>("id", 0, kMaxCounter),
            r.Integer<std::int64_t>("time"),
            r.Text("username"),
            r.Text("user_type"),
            r.Text("operation"),
            r.Text("object"),
            r.Text("device"),
            r.Text("event_type"),
            r.Text("risk_level"),
            r.Boolean("ok"),
            r.Text("overview"),
            r.Text("detail")};
}

// The collection of `state` that holds entries of type T, and its name in the document.
std::vector<Admin>& Collection(State& s, Admin*) { return s.admins; }
// The unnamed pointer only selects the overload and is not followed, so the null pointers that
// WithType passes are fine here.
std::vector<User>& Collection(State& s, User*) { return s.users; }
std::vector<UserGroup>& Collection(State& s, UserGroup*) { return s.userGroups; }
std::vector<Network>& Collection(State& s, Network*) { return s.networks; }
std::vector<NetworkGroup>& Collection(State& s, NetworkGroup*) { return s.networkGroups; }
std::vector<ServiceNode>& Collection(State& s, ServiceNode*) { return s.serviceNodes; }
std::vector<Template>& Collection(State& s, Template*) { return s.templates; }

// Calls `f` with a null pointer of the entry type of `table`.
template <typename F>
decltype(auto) WithType(Table table, F&& f) {
  // The return type is deduced, so `f` must return the same type for every entry type: text in
  // RowJson, nothing in AddRow.
  switch (table) {
    case Table::Admins: return f(static_cast<Admin*>(nullptr));
    case Table::Users: return f(static_cast<User*>(nullptr));
    case Table::UserGroups: return f(static_cast<UserGroup*>(nullptr));
    case Table::Networks: return f(static_cast<Network*>(nullptr));
    case Table::NetworkGroups: return f(static_cast<NetworkGroup*>(nullptr));
    case Table::ServiceNodes: return f(static_cast<ServiceNode*>(nullptr));
    case Table::Templates: break;
  }
  // Templates leaves the switch and ends here, so every path returns a value; a number outside the
  // enumeration would be handled as a template too.
  return f(static_cast<Template*>(nullptr));
}

json Document(const State& s) {
  json j;
  // FromJson accepts only this number, so the two have to change together.
  j["version"] = 1;
  j["admins"] = Items(s.admins);
  j["users"] = Items(s.users);
  j["user_groups"] = Items(s.userGroups);
  j["networks"] = Items(s.networks);
  j["network_groups"] = Items(s.networkGroups);
  j["service_nodes"] = Items(s.serviceNodes);
  j["templates"] = Items(s.templates);
  j["audit"] = Items(s.audit);
  j["encryption"] = s.encryption;
  j["sessions"] = s.sessions;
  j["last_batch"] = s.lastBatch;
  // FromJson requires all four counters and reports a missing one by its path, such as
  // "next.template".
  j["next"] = {{"network", s.nextNetwork},
               {"network_group", s.nextNetworkGroup},
               {"template", s.nextTemplate}};
  j["next"]["audit"] = s.nextAudit;
  return j;
}

// Parses `text`, a JSON document of at most kMaxDepth levels.
Result<json> Parse(const std::string& text) {
  // The parser keeps its own stack, but a value nested deeper than any state is refused all the
  // same: what is kept of the document is later copied and printed by recursive code.
  bool tooDeep = false;
  json j;
  try {
    // The parser calls this for each value and drops what is answered with false. Once the flag is
    // set everything later is refused too, so the remaining text is still checked for syntax but
    // no longer kept.
    j = json::parse(text, [&](int depth, json::parse_event_t, json&) {
      if (depth > kMaxDepth) tooDeep = true;
      return !tooDeep;
    });
  } catch (const json::parse_error& e) {
    // Gives the position alone: the library's own message also quotes the last text read, which in
    // a state may be a password or a session's token.
    return Error{"not valid JSON (at byte " + std::to_string(e.byte) + ")"};
  } catch (const json::exception&) {
    return Error{"not valid JSON"};
  }
  // Must come before the return, because values were dropped from `j` and it no longer matches the
  // text.
  if (tooDeep) return Error{"nested deeper than " + std::to_string(kMaxDepth) + " levels"};
  return j;
}

}  // namespace

std::string ToJson(const State& state) {
  // Prints with an indent of one space. Bytes that are not valid UTF-8 become the replacement
  // character; with the default handler dump would throw on them.
  return Document(state).dump(1, ' ', false, json::error_handler_t::replace);
}

Result<State> FromJson(const std::string& text) {
  auto parsed = Parse(text);
  if (!parsed) return std::move(parsed).error();
  const json& j = *parsed;
  if (!j.is_object()) return Error{std::string("expected an object, not ") + Kind(j)};

  std::optional<Error> problem;
  Object doc(j, "", problem);
  const int version = doc.Integer<int>("version");
  // The problem is tested first because Integer gives 0 on failure: a missing version would
  // otherwise be reported as "unknown state version 0". The check comes before the other fields,
  // so a document of another version is not blamed for fields it lacks.
  if (!problem && version != 1) return Error{"unknown state version " + std::to_string(version)};
  if (problem) return *problem;

  State s;
  const auto each = [&](const char* key, auto& items) {
    // The entry is added first and filled in place. After a problem a half-read entry stays in the
    // list, which does no harm because the whole state is dropped below.
    doc.Each(key, [&](Object& o) { Read(o, items.emplace_back()); });
  };
  each("admins", s.admins);
  each("users", s.users);
  each("user_groups", s.userGroups);
  each("networks", s.networks);
  each("network_groups", s.networkGroups);
  each("service_nodes", s.serviceNodes);
  each("templates", s.templates);
  each("audit", s.audit);
  s.encryption = doc.Texts("encryption");
  s.sessions = doc.TextMap("sessions");
  s.lastBatch = doc.Texts("last_batch");
  doc.With("next", [&](Object& next) {
    s.nextNetwork = next.Integer<std::uint64_t>("network", 0, kMaxCounter);
    s.nextNetworkGroup = next.Integer<std::uint64_t>("network_group", 0, kMaxCounter);
    s.nextTemplate = next.Integer<std::uint64_t>("template", 0, kMaxCounter);
    s.nextAudit = next.Integer<std::uint64_t>("audit", 0, kMaxCounter);
  });
  // This one test covers every read above, since the first problem stays in the slot and turns the
  // later reads into empty values.
  if (problem) return *problem;
  return s;
}

std::string RowJson(const State& state, Table table, size_t index) {
  return WithType(table, [&](auto* type) {
    // Collection takes a state that can be changed; the cast lets this function use it too, and
    // the const reference keeps the use to reading.
    const auto& items = Collection(const_cast<State&>(state), type);
    // Prints the row on one line. An index past the end makes at() throw std::out_of_range.
    return Item(items.at(index)).dump(-1, ' ', false, json::error_handler_t::replace);
  });
}

redidore::MaybeError AddRow(State& state, Table table, const std::string& text,
                            const std::string& where) {
  auto parsed = Parse(text);
  if (!parsed) return Error{where + ": " + parsed.error().message};
  if (!parsed->is_object()) return Error{where + ": expected an object, not " + Kind(*parsed)};
  std::optional<Error> problem;
  // Errors in the row start with `where`: if that is "row 4", a missing email is reported as "row
  // 4.email: missing".
  Object row(*parsed, where, problem);
  WithType(table, [&](auto* type) {
    auto& items = Collection(state, type);
    Read(row, items.emplace_back());
    // Takes the new entry off again, so a refused row leaves the table with the entries it had
    // before.
    if (problem) items.pop_back();
  });
  if (problem) return *problem;
  return {};
}

// Written field by field: a record is journalled with every call that changes nothing.
std::string JournalLine(const AuditRecord& r, const std::vector<std::uint64_t>& dropped) {
  // The keys must match those that Read for AuditRecord expects, as ReadJournalLine uses it. A
  // record with id 7 and time 100 starts the line with {"id":7,"time":100 and the texts follow.
  std::string out = "{\"id\":" + std::to_string(r.id) + ",\"time\":" + std::to_string(r.time);
  const auto text = [&](const char* key, const std::string& value) {
    // The key is copied without escaping, so it must be plain text. No quotes are added around the
    // value here; AppendJsonString has to supply them.
    out.append(",\"").append(key).append("\":");
    redidore::AppendJsonString(out, value);
  };
  text("username", r.username);
  text("user_type", r.userType);
  text("operation", r.operation);
  text("object", r.object);
  text("device", r.device);
  text("event_type", r.eventType);
  text("risk_level", r.riskLevel);
  out.append(",\"ok\":").append(r.ok ? "true" : "false");
  text("overview", r.overview);
  text("detail", r.detail);
  out.append(",\"dropped\":[");
  for (size_t i = 0; i < dropped.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(dropped[i]);
  }
  out += "]}";
  return out;
}

redidore::MaybeError ReadJournalLine(const std::string& text, const std::string& where,
                                     AuditRecord& record, std::vector<std::uint64_t>& dropped) {
  auto parsed = Parse(text);
  if (!parsed) return Error{where + ": " + parsed.error().message};
  if (!parsed->is_object()) return Error{where + ": expected an object, not " + Kind(*parsed)};
  std::optional<Error> problem;
  Object line(*parsed, where, problem);
  // Fills the caller's record directly, so after an error it may hold only part of the line and
  // should not be used.
  Read(line, record);
  if (problem) return *problem;
  // Read apart from the other fields because Object has no reader for an array of numbers.
  const auto ids = parsed->find("dropped");
  if (ids == parsed->end() || !ids->is_array()) {
    return Error{where + ".dropped: expected a list of record ids"};
  }
  // Clears the list only once the record itself is known to be good; a bad id further on still
  // leaves the ids before it in the list.
  dropped.clear();
  for (const auto& id : *ids) {
    // Parsed integers from 0 up are unsigned, so this refuses -1, 2.0 and text alike. The type is
    // tested before get is called on the value.
    if (!id.is_number_unsigned() || id.get<std::uint64_t>() > kMaxCounter) {
      return Error{where + ".dropped: expected a list of record ids"};
    }
    dropped.push_back(id.get<std::uint64_t>());
  }
  return {};
}

std::string TextsJson(const std::vector<std::string>& texts) {
  // An empty vector gives [], which TextsFromJson reads back as an empty list.
  return json(texts).dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<std::vector<std::string>> TextsFromJson(const std::string& text, const std::string& where) {
  auto parsed = Parse(text);
  if (!parsed) return Error{where + ": " + parsed.error().message};
  if (!parsed->is_array()) return Error{where + ": expected an array, not " + Kind(*parsed)};
  std::vector<std::string> texts;
  for (size_t i = 0; i < parsed->size(); ++i) {
    const json& item = (*parsed)[i];
    if (!item.is_string()) {
      // Items are counted from 0, so a bad third item is named with "[2]". The texts gathered so
      // far are dropped.
      return Error{where + "[" + std::to_string(i) + "]: expected a string, not " + Kind(item)};
    }
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

}  // namespace sandbox
