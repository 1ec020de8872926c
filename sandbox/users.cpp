// The sandbox's service: regular users, their access control, and user groups.

#include "sandbox/service.h"

#include <regex>

namespace sandbox {

namespace {

// Accepts only real calendar dates in the form YYYY-MM-DD. It does not compare the date with
// today, so a past date passes.
bool ValidDate(const std::string& text) {
  static const std::regex pattern(R"(^(\d{4})-(\d{2})-(\d{2})$)");
  std::smatch m;
  // The length test comes first, so the regex never runs on long input. The pattern then
  // guarantees digits, which keeps the conversions below from throwing.
  if (text.size() != 10 || !std::regex_match(text, m, pattern)) return false;
  const int year = std::stoi(m[1]), month = std::stoi(m[2]), day = std::stoi(m[3]);
  if (month < 1 || month > 12 || day < 1) return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // February gets its extra day only in a leap year: 2028-02-29 passes, while 2100-02-29 fails
  // because 2100 divides by 100 but not by 400.
  return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

// A date, or a date and a clock time: "2027-01-31" or "2027-01-31 18:00:00".
bool DeadlineOk(const std::string& text) {
  if (text.size() == 10) return ValidDate(text);
  static const std::regex time(R"(^[ T]([01]\d|2[0-3]):[0-5]\d:[0-5]\d$)");
  return text.size() == 19 && ValidDate(text.substr(0, 10)) &&
         std::regex_match(text.substr(10), time);
}

// A clock time in seconds of the day, or -1.
double ClockTime(const std::string& text) {
  // The hour may have one digit, and a fraction may follow a dot or a comma. "8:30:15,25" becomes
  // 28800 + 1800 + 15 + 0.25 = 30615.25.
  static const std::regex pattern(R"(^([01]?\d|2[0-3]):([0-5]\d):([0-5]\d)([.,]\d+)?$)");
  std::smatch m;
  // The length cap bounds both the regex work and the number of fraction digits. The result -1
  // cannot be mistaken for a time, since midnight is 0.
  if (text.size() > 32 || !std::regex_match(text, m, pattern)) return -1;
  double fraction = 0;
  // The separator is dropped and replaced by "0.", so a comma and a dot give the same value.
  if (m[4].matched) fraction = std::stod("0." + m[4].str().substr(1));
  return std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]) + fraction;
}

Status CheckRule(const AccessControl& rule) {
  if (!rule.has_time_rule() || !rule.has_traffic_rule()) {
    return Invalid("access control needs a time rule and a traffic rule");
  }
  const auto& time = rule.time_rule();
  if (time.weekdays_size() != 7) return Invalid("time rule needs 7 weekday flags, Monday first");
  const double start = ClockTime(time.start_time()), end = ClockTime(time.end_time());
  if (start < 0 || end < 0) return Invalid("time rule start and end must be HH:MM:SS");
  if (start > end) return Invalid("time rule start cannot be later than its end");
  const auto& traffic = rule.traffic_rule();
  static const std::set<std::string> limits{"unlimited", "quota-based", "metered"};
  static const std::set<std::string> periods{"day", "month", "year"};
  static const std::set<std::string> units{"",  "B",  "KB", "MB", "GB", "TB",
                                           "b", "kb", "mb", "gb", "tb"};
  if (!limits.contains(traffic.limit_type())) {
    return Invalid("unknown traffic limit type '" + Quoted(traffic.limit_type()) + "'");
  }
  if (!periods.contains(traffic.period_unit())) {
    return Invalid("unknown traffic period unit '" + Quoted(traffic.period_unit()) + "'");
  }
  if (traffic.period_length() < 1) return Invalid("traffic rule period must be at least 1");
  if (traffic.traffic_limit() < 0) return Invalid("traffic limit cannot be negative");
  if (traffic.traffic_limit_unit() != "mb" && traffic.traffic_limit_unit() != "gb") {
    return Invalid("unknown traffic limit unit '" + Quoted(traffic.traffic_limit_unit()) + "'");
  }
  // Each text is bounded by what it holds, in the stored form as on the wire.
  if (!traffic.deadline_time().empty() && !DeadlineOk(traffic.deadline_time())) {
    return Invalid("a traffic deadline is a date (YYYY-MM-DD), with a time (HH:MM:SS) or not");
  }
  if (!units.contains(rule.traffic_used_unit())) {
    return Invalid("unknown traffic used unit '" + rule.traffic_used_unit() + "'");
  }
  return Status::OK;
}

// A regular user does not expire: the expiry date sent with one is ignored.
std::string Expiry(const std::string& type, const std::string& expireTime) {
  return type == "regular" ? "" : expireTime;
}

}  // namespace

Status Service::CheckNewUser(const std::string& name, const std::string& type,
                             const std::string& expire, const std::string& group) {
  if (!ValidName(name)) {
    return Invalid("invalid user name '" + Quoted(name) +
                   "': 2 to 64 characters, no blanks or commas");
  }
  if (FindUser(name) != nullptr) return Taken("user " + Quoted(name) + " already exists");
  if (type != "regular" && type != "shortTerm") {
    return Invalid("invalid user type '" + Quoted(type) + "', use regular or shortTerm");
  }
  if (!expire.empty() && !ValidDate(expire)) {
    return Invalid("invalid expire time '" + Quoted(expire) + "', use YYYY-MM-DD");
  }
  if (type == "shortTerm" && expire.empty()) {
    return Invalid("a shortTerm user needs an expire time");
  }
  if (!group.empty() && FindUserGroup(group) == nullptr) {
    return Missing("user group " + Quoted(group) + " not exist");
  }
  return Status::OK;
}

Status Service::CreateRegularUser(grpc::ServerContext* c, const WM::RegularUser::CreateRequest* q,
                                  manager::Empty*) {
  return Serve(c, "CreateRegularUser", Rule::Privileged, *q, [&](Call& call) {
    call.object = q->username();
    if (Status s = CheckNewUser(q->username(), q->user_type(), q->expire_time(), q->user_group());
        !s.ok()) {
      return s;
    }
    if (!PasswordOk(q->password())) return BadPassword();
    if (Status s = Room(state_.users.size(), 1, kMaxUsers, "users"); !s.ok()) return s;
    state_.users.push_back({q->username(),
                            q->password(),
                            q->user_type(),
                            Expiry(q->user_type(), q->expire_time()),
                            q->user_group(),
                            LocalTime(UnixNow(), "%Y-%m-%d %H:%M:%S"),
                            std::nullopt,
                            {},
                            {}});
    Touch(Table::Users, q->username());
    return Status::OK;
  });
}

Status Service::BatchCreateRegularUser(grpc::ServerContext* c,
                                       const WM::RegularUser::CreateBatchRequest* q,
                                       manager::Empty*) {
  return Serve(c, "BatchCreateRegularUser", Rule::Privileged, *q, [&](Call& call) {
    call.object = q->user_prefix();
    if (q->user_total() < 1 || q->user_total() > 500) {
      return Invalid("a batch creates 1 to 500 users");
    }
    std::vector<std::string> names;
    for (int i = 1; i <= q->user_total(); ++i) {
      const std::string number = std::to_string(i);
      names.push_back(q->user_prefix() + std::string(3 - std::min<size_t>(3, number.size()), '0') +
                      number);
    }
    for (const auto& name : names) {
      if (Status s = CheckNewUser(name, q->user_type(), q->expire_time(), q->user_group());
          !s.ok()) {
        return s;
      }
    }
    if (Status s = Room(state_.users.size(), names.size(), kMaxUsers, "users"); !s.ok()) {
      return s;
    }
    // Every password first: a call that cannot draw them all changes nothing.
    std::vector<std::string> passwords;
    for (size_t i = 0; i < names.size(); ++i) {
      auto password = NewPassword();
      if (!password) return password.error();
      passwords.push_back(std::move(*password));
    }
    state_.lastBatch = {"username,password,user_type,expire_time,user_group"};
    const std::string created = LocalTime(UnixNow(), "%Y-%m-%d %H:%M:%S");
    const std::string expiry = Expiry(q->user_type(), q->expire_time());
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      const std::string& password = passwords[i];
      state_.users.push_back(
          {name, password, q->user_type(), expiry, q->user_group(), created, std::nullopt, {}, {}});
      state_.lastBatch.push_back(Csv(name) + "," + password + "," + q->user_type() + "," +
                                 Csv(expiry) + "," + Csv(q->user_group()));
      Touch(Table::Users, name);
    }
    TouchBatch();
    return Status::OK;
  });
}

Status Service::ExportRegularUserCreateFile(grpc::ServerContext* c, const manager::Empty* q,
                                            WM::RegularUser::CreateBatchContentResponse* r) {
  return Serve(c, "ExportRegularUserCreateFile", Rule::Privileged, *q, [&](Call&) {
    if (state_.lastBatch.empty()) return Refused("no batch of users has been created yet");
    std::string content;
    for (const auto& line : state_.lastBatch) content += line + "\n";
    r->set_content(content);
    r->set_mime_type("text/csv");
    r->set_file_path("user_batch.csv");
    return Status::OK;
  });
}

Status Service::DeleteRegularUser(grpc::ServerContext* c, const WM::RegularUser::Username* q,
                                  manager::Empty*) {
  return Serve(c, "DeleteRegularUser", Rule::Privileged, *q, [&](Call& call) {
    call.object = q->username();
    if (FindUser(q->username()) == nullptr)
      return Missing("user " + Quoted(q->username()) + " not exist");
    std::erase_if(state_.users, [&](const User& u) { return u.username == q->username(); });
    Touch(Table::Users, q->username());
    return Status::OK;
  });
}

Status Service::GetRegularUserList(grpc::ServerContext* c,
                                   const WM::RegularUser::ListFilterRequest* q,
                                   WM::RegularUser::ListFilterResponse* r) {
  return Serve(c, "GetRegularUserList", Rule::Privileged, *q, [&](Call&) {
    const auto types = Words(q->user_types());
    const auto groups = Words(q->user_groups());
    const auto statuses = Words(q->user_status());
    std::vector<const User*> matching;
    std::uint64_t active = 0;
    for (const auto& u : state_.users) {
      const std::string status = UserStatus(u);
      if (status == "active") ++active;
      if (!Contains(u.username, q->filter_name())) continue;
      if (types && !types->contains(u.userType)) continue;
      if (groups && !groups->contains(u.group)) continue;
      if (statuses && !statuses->contains(status)) continue;
      matching.push_back(&u);
    }
    const auto page = Page(q->page(), q->page_size(), matching);
    if (!page) return page.error();
    r->set_total(matching.size());
    r->set_page(q->page());
    r->set_page_size(q->page_size());
    r->mutable_base_info()->set_total_user(state_.users.size());
    r->mutable_base_info()->set_activated_user(active);
    r->mutable_base_info()->set_online_user(0);
    for (const User* u : *page) {
      auto* d = r->add_data();
      d->set_username(u->username);
      d->set_user_group(u->group);
      d->set_device(u->up.size());
      d->set_user_status(UserStatus(*u));
      d->set_user_type(u->userType);
      d->set_expire_time(u->expireTime);
      d->set_create_time(u->createTime);
      d->set_device_limit(5);
    }
    for (const auto& g : state_.userGroups)
      AddChoice(r->mutable_filter_user_group_id(), g.name, g.name);
    AddChoice(r->mutable_filter_user_status(), "active", "Active");
    AddChoice(r->mutable_filter_user_status(), "expired", "Expired");
    AddChoice(r->mutable_filter_user_types(), "regular", "Regular");
    AddChoice(r->mutable_filter_user_types(), "shortTerm", "Short term");
    return Status::OK;
  });
}

Status Service::CreateRegularUserAccessControl(grpc::ServerContext* c,
                                               const WM::RegularUser::AccessControlRequest* q,
                                               manager::Empty*) {
  return Serve(c, "CreateRegularUserAccessControl", Rule::Privileged, *q, [&](Call& call) {
    call.object = q->username();
    User* user = FindUser(q->username());
    if (user == nullptr) return Missing("user " + Quoted(q->username()) + " not exist");
    if (!q->has_access_control()) return Invalid("the request carries no access control");
    if (Status s = CheckRule(q->access_control()); !s.ok()) return s;
    user->accessControl = q->access_control();
    Touch(Table::Users, user->username);
    return Status::OK;
  });
}

Status Service::DeleteRegularUserAccessControl(grpc::ServerContext* c,
                                               const WM::RegularUser::Username* q,
                                               manager::Empty*) {
  return Serve(c, "DeleteRegularUserAccessControl", Rule::Privileged, *q, [&](Call& call) {
    call.object = q->username();
    User* user = FindUser(q->username());
    if (user == nullptr) return Missing("user " + Quoted(q->username()) + " not exist");
    if (!user->accessControl)
      return Missing("user " + Quoted(q->username()) + " has no access control");
    user->accessControl.reset();
    Touch(Table::Users, user->username);
    return Status::OK;
  });
}

Status Service::RegularUserStaticInfo(grpc::ServerContext* c, const WM::RegularUser::Username* q,
                                      WM::RegularUser::StaticInfoResponse* r) {
  return Serve(c, "RegularUserStaticInfo", Rule::Privileged, *q, [&](Call& call) {
    call.object = q->username();
    const User* user = FindUser(q->username());
    if (user == nullptr) return Missing("user " + Quoted(q->username()) + " not exist");
    double used = 0;
    for (const auto& t : user->up) {
      *r->add_up() = t;
      used += t.static_();
    }
    for (const auto& t : user->down) {
      *r->add_down() = t;
      used += t.static_();
    }
    r->set_used(used);
    r->set_used_unit("GB");
    r->set_used_bytes(static_cast<std::int64_t>(used * (1 << 30)));
    if (user->accessControl) {
      *r->mutable_access_control() = *user->accessControl;
    } else if (const UserGroup* group = FindUserGroup(user->group)) {
      *r->mutable_access_control() = group->accessControl;
    }
    return Status::OK;
  });
}

Status Service::CheckGroupMembers(
    const google::protobuf::RepeatedPtrField<std::string>& networkGroups,
    const google::protobuf::RepeatedPtrField<std::string>& users, const AccessControl* rule) {
  for (const auto& id : networkGroups) {
    if (FindNetworkGroup(id) == nullptr)
      return Missing("network group " + Quoted(id) + " not exist");
  }
  for (const auto& name : users) {
    if (FindUser(name) == nullptr) return Missing("user " + Quoted(name) + " not exist");
  }
  if (rule == nullptr) return Invalid("the request carries no access control");
  return CheckRule(*rule);
}

void Service::SetMembers(const std::string& group,
                         const google::protobuf::RepeatedPtrField<std::string>& users) {
  for (auto& u : state_.users) {
    const std::string before = u.group;
    if (Has(users, u.username)) {
      u.group = group;
    } else if (u.group == group) {
      u.group.clear();
    }
    if (u.group != before) Touch(Table::Users, u.username);
  }
}

Status Service::CreateUserGroup(grpc::ServerContext* c, const WM::UserGroup::CreateRequest* q,
                                manager::Empty*) {
  return Serve(c, "CreateUserGroup", Rule::Privileged, *q, [&](Call& call) {
    call.object = q->group_name();
    if (!ValidName(q->group_name())) {
      return Invalid("invalid user group name '" + Quoted(q->group_name()) +
                     "': 2 to 64 characters, no blanks or commas");
    }
    if (FindUserGroup(q->group_name()) != nullptr) {
      return Taken("user group " + Quoted(q->group_name()) + " already exists");
    }
    if (Status s = CheckGroupMembers(q->network_groups(), q->group_users(),
                                     q->has_access_control() ? &q->access_control() : nullptr);
        !s.ok()) {
      return s;
    }
    if (Status s = Room(state_.userGroups.size(), 1, kMaxGroups, "user groups"); !s.ok()) {
      return s;
    }
    state_.userGroups.push_back({q->group_name(),
                                 {q->network_groups().begin(), q->network_groups().end()},
                                 q->access_control()});
    Touch(Table::UserGroups, q->group_name());
    SetMembers(q->group_name(), q->group_users());
    return Status::OK;
  });
}

Status Service::DeleteUserGroup(grpc::ServerContext* c, const WM::UserGroup::GroupNameRequest* q,
                                manager::Empty*) {
  return Serve(c, "DeleteUserGroup", Rule::Privileged, *q, [&](Call& call) {
    call.object = q->group_name();
    if (FindUserGroup(q->group_name()) == nullptr) {
      return Missing("user group " + Quoted(q->group_name()) + " not exist");
    }
    SetMembers(q->group_name(), {});
    std::erase_if(state_.userGroups, [&](const UserGroup& g) { return g.name == q->group_name(); });
    Touch(Table::UserGroups, q->group_name());
    return Status::OK;
  });
}

Status Service::UpdateUserGroup(grpc::ServerContext* c, const WM::UserGroup::UpdateRequest* q,
                                manager::Empty*) {
  return Serve(c, "UpdateUserGroup", Rule::Privileged, *q, [&](Call& call) {
    call.object = q->old_group_name();
    UserGroup* group = FindUserGroup(q->old_group_name());
    if (group == nullptr)
      return Missing("user group " + Quoted(q->old_group_name()) + " not exist");
    if (Status s = CheckGroupMembers(q->network_groups(), q->group_users(),
                                     q->has_access_control() ? &q->access_control() : nullptr);
        !s.ok()) {
      return s;
    }
    group->networkGroups.assign(q->network_groups().begin(), q->network_groups().end());
    group->accessControl = q->access_control();
    Touch(Table::UserGroups, group->name);
    SetMembers(group->name, q->group_users());
    return Status::OK;
  });
}

Status Service::GetUserGroupList(grpc::ServerContext* c, const WM::UserGroup::ListFilterRequest* q,
                                 WM::UserGroup::ListFilterResponse* r) {
  return Serve(c, "GetUserGroupList", Rule::Privileged, *q, [&](Call&) {
    std::vector<const UserGroup*> matching;
    for (const auto& g : state_.userGroups) {
      if (!Contains(g.name, q->filter_name())) continue;
      if (!q->network_groups().empty() &&
          std::none_of(g.networkGroups.begin(), g.networkGroups.end(),
                       [&](const std::string& id) { return Has(q->network_groups(), id); })) {
        continue;
      }
      matching.push_back(&g);
    }
    const auto page = Page(q->page(), q->page_size(), matching);
    if (!page) return page.error();
    r->set_total(matching.size());
    r->set_page(q->page());
    r->set_page_size(q->page_size());
    for (const UserGroup* g : *page) {
      auto* d = r->add_data();
      d->set_group_name(g->name);
      for (const auto& id : g->networkGroups) {
        const NetworkGroup* ng = FindNetworkGroup(id);
        auto* item = d->add_network_groups();
        item->set_network_group_id(id);
        if (ng != nullptr) item->set_network_group_name(ng->name);
        for (const auto& n : state_.networks) {
          if (n.groupId != id) continue;
          auto* network = item->add_networks();
          network->set_network_id(n.id);
          network->set_network_name(n.name);
        }
      }
      for (const auto& u : state_.users) {
        if (u.group == g->name) d->add_group_users()->set_username(u.username);
      }
      *d->mutable_access_control() = g->accessControl;
    }
    for (const auto& g : state_.networkGroups) {
      AddChoice(r->mutable_filter_network_groups(), g.id, g.name);
    }
    return Status::OK;
  });
}

}  // namespace sandbox
