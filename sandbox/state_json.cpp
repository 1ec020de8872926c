// The state as one JSON document, and back.

#include "sandbox/state.h"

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

// What a document is made for: the file, or a comparison of states, which leaves the audit log
// out and holds each message of the schema as its bytes (far quicker to make than its JSON form).
enum class Form { File, Comparison };

// The comparison form is hex, not raw bytes, because a JSON string must be UTF-8 and dump would
// replace stray bytes, making different messages look alike. A byte 0x1f becomes "1f".
json Proto(const google::protobuf::Message& message, Form form) {
  std::string text;
  if (form == Form::Comparison) {
    static const char digits[] = "0123456789abcdef";
    for (const unsigned char byte : message.SerializeAsString()) {
      text += digits[byte >> 4];
      text += digits[byte & 15];
    }
    return text;
  }
  // The file form is printed to text and parsed again, so that the message sits in the document as
  // a nested object and not as a quoted string.
  google::protobuf::util::JsonPrintOptions options;
  options.preserve_proto_field_names = true;
  (void)google::protobuf::util::MessageToJsonString(message, &text, options);
  return json::parse(text);
}

template <typename M>
json Protos(const std::vector<M>& messages, Form form) {
  // A default json is null, so without this an empty list would be written as null, which the
  // reader refuses because it expects an array.
  json out = json::array();
  for (const auto& m : messages) out.push_back(Proto(m, form));
  return out;
}

// No state nests deeper than a few levels; a document that does is not a state.
constexpr int kMaxDepth = 64;

// Names only the type, so an error built from it does not repeat the value, which could be a
// password.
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
    // The cast matters where char is signed: bytes from 0x80 up would count as negative there, and
    // the UTF-8 text they belong to would turn into question marks.
    out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
  }
  // A reason of 130 bytes ends up as its first 100 and the three dots.
  if (reason.size() > kLimit) out += "...";
  return out;
}

// A message of the schema from its JSON form `value`; the error names it by `where`.
template <typename M>
Result<M> ParseMessage(const json& value, const std::string& where) {
  M message;
  // The protobuf reader takes text, so the parsed value is printed again for it. With its default
  // options it refuses a field the schema does not have, so a misspelt name inside a message is an
  // error and is not dropped.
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
  // Keeps references to the value and to the problem, so both must outlive the object. Objects
  // made for nested values get the same problem, which is how a failure deep inside stops the
  // reads of every object above it.
  Object(const json& value, std::string path, std::optional<Error>& problem)
      : value_(value), path_(std::move(path)), problem_(problem) {}

  // Tells a field that may be absent from one that must be there. A field present as null counts
  // as present, so reading it afterwards reports the wrong type.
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
    // A fraction passes this check and is refused below with its own message. That covers 2.0, and
    // also whole numbers too large for 64 bits, which the JSON library reads as floating point.
    const json* field = Field(key, &json::is_number, "a number");
    // The 0 returned after a problem may lie outside min and max, so the result means nothing
    // until the caller has checked the problem.
    if (field == nullptr) return 0;
    if (!field->is_number_integer()) {
      Problem(Name(key), "expected a whole number, not a fraction");
      return 0;
    }
    // The std::cmp functions compare by value across signed and unsigned types. With plain
    // operators, -1 checked against an unsigned range could be converted to a huge positive number
    // first.
    const auto within = [&](auto n) {
      return std::cmp_greater_equal(n, min) && std::cmp_less_equal(n, max);
    };
    // The library keeps numbers above the signed range as unsigned, so the value is fetched in the
    // type it is stored in. Fetched as signed, 18446744073709551615 would come out as -1. For a
    // range of 0 to 1, a 2 does not fit and the error reads "expected a number from 0 to 1".
    const bool fits = field->is_number_unsigned() ? within(field->get<std::uint64_t>())
                                                  : within(field->get<std::int64_t>());
    if (!fits) {
      Problem(Name(key),
              "expected a number from " + std::to_string(min) + " to " + std::to_string(max));
      return 0;
    }
    // The range check has passed, so the cast to T keeps the value.
    return field->is_number_unsigned() ? static_cast<T>(field->get<std::uint64_t>())
                                       : static_cast<T>(field->get<std::int64_t>());
  }

  std::vector<std::string> Texts(const char* key) {
    std::vector<std::string> out;
    const json* field = Field(key, &json::is_array, "an array");
    // Ends at once when the field was refused, and after the first bad item, so what is returned
    // then may be only the items before it.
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
        // Drops the entries gathered so far, unlike the array readers, which return what they
        // have.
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
        // When the message is refused an empty one is still appended, but the problem is then set
        // and the loop ends.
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
        // The child carries its full path, such as "admins[2]", so a problem with its permission
        // is reported as "admins[2].permission". Since it shares the problem, a failed read inside
        // the callback also ends this loop.
        Object object(item, Item(key, i), problem_);
        read(object);
      }
    }
  }

  // Reads the object `key` with `read(Object&)`.
  template <typename F>
  void With(const char* key, F&& read) {
    // The callback does not run when the object is missing or of another type, so whatever it
    // would have set keeps its earlier value.
    if (const json* field = Field(key, &json::is_object, "an object")) {
      Object object(*field, Name(key), problem_);
      read(object);
    }
  }

 private:
  // The field `key`, or null when it is missing or not what `is` checks (the problem is then
  // kept) or when a problem was found before.
  const json* Field(const char* key, bool (json::*is)() const noexcept, const char* expected) {
    // The field readers all go through here, so this one check turns every read after a problem
    // into an empty one. Without it, later reads would go on working through a document already
    // refused.
    if (problem_) return nullptr;
    const auto it = value_.find(key);
    if (it == value_.end()) {
      Problem(Name(key), "missing");
      return nullptr;
    }
    if (!((*it).*is)()) {
      Problem(Name(key), std::string("expected ") + expected + ", not " + Kind(*it));
      return nullptr;
    }
    // Points into the document itself, so it is valid only while that document lives and is not
    // changed.
    return &*it;
  }

  // The value of `result`, or an empty one with its error kept as the problem.
  template <typename T>
  T Take(Result<T> result) {
    // Takes the result by value so that the message can be moved out, not copied.
    if (result) return std::move(result).value();
    if (!problem_) problem_ = std::move(result).error();
    return T();
  }

  void Problem(const std::string& where, const std::string& what) {
    // Only the first problem is kept; later ones would otherwise hide the field that caused the
    // refusal.
    if (!problem_) problem_ = Error{where + ": " + what};
  }

  // The top object has an empty path, so its fields are named "version" and not ".version". Deeper
  // ones are joined with a dot, and Item adds the index, as in "user_groups[1].network_groups[0]".
  std::string Name(const char* key) const { return path_.empty() ? key : path_ + "." + key; }
  std::string Item(const char* key, size_t i) const {
    return Name(key) + "[" + std::to_string(i) + "]";
  }

  const json& value_;
  std::string path_;
  std::optional<Error>& problem_;
};

// The keys here and those read in FromJson must stay the same: a key the reader asks for and does
// not find makes it refuse the document. A field added to the state belongs in both, and being
// written here also makes it count in comparisons.
json Document(const State& s, Form form) {
  json j;
  // FromJson accepts only this number, and checks it before it reads anything else.
  j["version"] = 1;
  j["admins"] = json::array();
  for (const auto& a : s.admins) {
    // A braced list whose entries are all pairs starting with a string becomes a JSON object, so
    // each admin is appended as one object.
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
    // Written only when the user has one, so that a user without access control is not read back
    // as one with an empty message.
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
  // The records are left out here and their counter below. Both must go, or a state that had
  // merely logged something would compare as changed.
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

// Indents by one space and leaves non-ASCII text as it is. The replace handler puts U+FFFD in
// place of bytes that are not UTF-8, where the default handler would throw and no document would
// be made.
std::string ToJson(const State& state) {
  return Document(state, Form::File).dump(1, ' ', false, json::error_handler_t::replace);
}

std::string WithoutAudit(const State& state) {
  // An indent of -1 puts everything on one line. The library keeps object keys sorted, so the
  // order in which Document sets them does not affect the text.
  return Document(state, Form::Comparison).dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<State> FromJson(const std::string& text) {
  // The parser keeps its own stack, but a value nested deeper than any state is refused all the
  // same: what is kept of the document is later copied and printed by recursive code.
  bool tooDeep = false;
  json j;
  try {
    // Once the limit is passed every later event is refused as well, so nothing more is kept,
    // though the parser still reads to the end. Bad syntax after the deep part is therefore
    // reported as invalid JSON, not as nesting.
    j = json::parse(text, [&](int depth, json::parse_event_t, json&) {
      if (depth > kMaxDepth) tooDeep = true;
      return !tooDeep;
    });
  } catch (const json::parse_error& e) {
    // Gives only the position, because the parser's own message quotes the text near the error,
    // and the document holds passwords and tokens. This handler has to come before the general
    // one, which would catch parse errors too.
    return Error{"not valid JSON (at byte " + std::to_string(e.byte) + ")"};
  } catch (const json::exception&) {
    // Reached by errors that are not about syntax, such as a number like 1e999 that is too large
    // for a double.
    return Error{"not valid JSON"};
  }
  // Has to come before the type check: the discarded document may no longer be an object, and the
  // error would then name the wrong cause.
  if (tooDeep) return Error{"nested deeper than " + std::to_string(kMaxDepth) + " levels"};
  if (!j.is_object()) return Error{std::string("expected an object, not ") + Kind(j)};

  std::optional<Error> problem;
  Object doc(j, "", problem);
  const int version = doc.Integer<int>("version");
  // The problem is tested first because a missing version reads as 0 and would otherwise be
  // reported as an unknown version 0.
  if (!problem && version != 1) return Error{"unknown state version " + std::to_string(version)};
  if (problem) return *problem;

  State s;
  doc.Each("admins", [&](Object& a) {
    // The values go in by position, so they must follow the order of the fields in Admin; two
    // strings swapped would still compile. A braced list is evaluated left to right, so the first
    // bad field in this order is the one reported.
    s.admins.push_back({a.Text("username"), a.Text("password"), a.Text("email"),
                        a.Integer<int>("permission", 0, 1), a.Boolean("mfa"),
                        a.Text("create_time")});
  });
  doc.Each("users", [&](Object& u) {
    // The entry is appended before its fields are read, so a bad field leaves it half filled. That
    // does no harm to the caller, as the whole state is dropped when there is a problem.
    User& user = s.users.emplace_back();
    user.username = u.Text("username");
    user.password = u.Text("password");
    user.userType = u.Text("user_type");
    user.expireTime = u.Text("expire_time");
    user.group = u.Text("group");
    user.createTime = u.Text("create_time");
    if (u.Has("access_control")) user.accessControl = u.Message<AccessControl>("access_control");
    user.up = u.Messages<TrafficInfo>("up");
    user.down = u.Messages<TrafficInfo>("down");
  });
  doc.Each("user_groups", [&](Object& g) {
    UserGroup& group = s.userGroups.emplace_back();
    group.name = g.Text("name");
    group.networkGroups = g.Texts("network_groups");
    group.accessControl = g.Message<AccessControl>("access_control");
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
    node.config = n.Message<ServiceNodeConfig>("config");
    node.system = n.Message<ServiceNodeSystemStatus>("system");
  });
  doc.Each("templates", [&](Object& t) {
    Template& entry = s.templates.emplace_back();
    entry.data = t.Message<TemplateData>("data");
    entry.system = t.Boolean("system");
  });
  doc.Each("audit", [&](Object& r) {
    // The types set the ranges: a negative id is refused, while a negative time, before 1970, is
    // accepted.
    s.audit.push_back({r.Integer<std::uint64_t>("id"), r.Integer<std::int64_t>("time"),
                       r.Text("username"), r.Text("user_type"), r.Text("operation"),
                       r.Text("object"), r.Text("device"), r.Text("event_type"),
                       r.Text("risk_level"), r.Boolean("ok"), r.Text("overview"),
                       r.Text("detail")});
  });
  // No check is needed between these reads, since after a problem each of them returns something
  // empty.
  s.encryption = doc.Texts("encryption");
  s.sessions = doc.TextMap("sessions");
  s.lastBatch = doc.Texts("last_batch");
  // The counters are taken as stored and not worked out from the entries, so numbers used by
  // entries since removed are not handed out again.
  doc.With("next", [&](Object& next) {
    s.nextNetwork = next.Integer<std::uint64_t>("network");
    s.nextNetworkGroup = next.Integer<std::uint64_t>("network_group");
    s.nextTemplate = next.Integer<std::uint64_t>("template");
    s.nextAudit = next.Integer<std::uint64_t>("audit");
  });
  // This is the one check for all the reads since the version, so it must stay after the last of
  // them; otherwise a partly read state could be returned as a good one.
  if (problem) return *problem;
  return s;
}

}  // namespace sandbox
