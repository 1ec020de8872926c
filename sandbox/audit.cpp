// The sandbox's service: the audit log, its statistics and templates.

#include "sandbox/service.h"

#include <cstdio>
#include <map>

namespace sandbox {

namespace {

// The one rule for what counts as an alarm, used by each statistic that reports alarms: "high" and
// "mid" do, any other level does not.
bool Alarm(const AuditRecord& r) { return r.riskLevel == "high" || r.riskLevel == "mid"; }

// A time window in Unix seconds, both ends included.
struct TimeWindow {
  std::int64_t from = 0;
  std::int64_t to = 0;
};

// The time window of a request.
redidore::Result<TimeWindow, Status> Window(const WM::Audit::TimeRangeRequest& range) {
  // The clock is read once, so both ends of a window belong to the same moment and a window of
  // three days is exactly 259200 seconds long.
  const std::int64_t now = UnixNow();
  const std::string& type = range.type();
  // A request without a type gets three days. The template methods store "threeDay" for an empty
  // type, which matches this default.
  if (type.empty() || type == "threeDay") return TimeWindow{now - 3 * 86400, now};
  if (type == "oneWeek") return TimeWindow{now - 7 * 86400, now};
  if (type == "oneMonth") return TimeWindow{now - 30 * 86400, now};
  if (type == "selfDefine") {
    // The number of values is tested first, because the comparison reads both of them. Equal ends
    // are allowed and give a window of one second.
    if (range.range_size() != 2 || range.range(0) > range.range(1)) {
      return Invalid("selfDefine needs a start and an end time, the start not after the end");
    }
    // Timestamps up to the end of the year 9999 either way, at most a year apart.
    constexpr std::int64_t kLimit = 253402300799;
    const TimeWindow window{range.range(0), range.range(1)};
    // The start is known not to be after the end, so testing the start against the lower limit and
    // the end against the upper one covers both values. It also keeps the subtraction on the next
    // line from overflowing.
    if (window.from < -kLimit || window.to > kLimit) return Invalid("time range out of bounds");
    // Up to 366 days, or 31622400 seconds, are accepted, so a leap year fits. The bound also
    // limits how many days AuditGetEventTrend has to list.
    if (window.to - window.from > 366 * 86400) return Invalid("a time range spans at most a year");
    return window;
  }
  return Invalid("unknown time span '" + Quoted(type) + "'");
}

// How records (or only their alarms) divide among the values of one of their fields.
class Tally {
 public:
  // The pointer to member picks the field to count by, so the same class serves risk levels, event
  // types and user types.
  Tally(const std::vector<const AuditRecord*>& records, std::string AuditRecord::*field,
        bool alarmsOnly) {
    for (const AuditRecord* a : records) {
      // Other records are left out of the total as well, so the shares are shares of the alarms.
      // With 10 records, 4 of them alarms and 1 of those of the value asked for, the share is
      // 0.25, not 0.1.
      if (alarmsOnly && !Alarm(*a)) continue;
      ++counts_[a->*field];
      ++total_;
    }
  }

  // The share of the counted records whose field holds `value`, from 0 to 1.
  float Share(const std::string& value) const {
    // Looked up with find, as indexing the map would add the value and is not possible in a const
    // method.
    const auto it = counts_.find(value);
    // With nothing counted the share is 0, which avoids a division by zero. Values nobody asks for
    // still count in the total, so the shares a reply shows can add up to less than 1.
    if (total_ == 0 || it == counts_.end()) return 0.0f;
    return static_cast<float>(it->second) / static_cast<float>(total_);
  }

 private:
  std::map<std::string, size_t> counts_;
  size_t total_ = 0;
};

// Turns a stored record into the form the log list sends, with the time as local text and the
// outcome as a word.
void FillLog(const AuditRecord& a, WM::Audit::LogData& d) {
  d.set_id(std::to_string(a.id));
  d.set_username(a.username);
  d.set_operation(a.operation);
  d.set_object(a.object);
  d.set_device(a.device);
  // A record without a user type gets an empty list here, not a list with one blank entry.
  if (!a.userType.empty()) d.add_user_types(a.userType);
  d.add_event_types(a.eventType);
  d.add_risk_levels(a.riskLevel);
  d.set_operation_result(a.ok ? "success" : "failure");
  d.set_overview(a.overview);
  d.set_detail(a.detail);
  d.set_log_time(LocalTime(a.time, "%Y-%m-%d %H:%M:%S"));
}

}  // namespace

// Gives pointers into the history, in its own order, and copies no record. They hold just as long
// as the history does not change, so they must be used within the call and not kept.
std::vector<const AuditRecord*> Service::InWindow(std::int64_t from, std::int64_t to) const {
  std::vector<const AuditRecord*> out;
  for (const auto& r : history_.records()) {
    if (r.time >= from && r.time <= to) out.push_back(&r);
  }
  return out;
}

// The common frame of the statistics: it checks the caller's right, works out the window, collects
// its records and hands them to `fill` with both ends and the reply. A bad window is answered
// before `fill` runs, so the reply stays empty. A new statistic needs just its own `fill`.
template <typename Reply, typename Fill>
Status Service::Statistics(grpc::ServerContext* c, const char* method,
                           const WM::Audit::TimeRangeRequest* q, Reply* r, Fill fill) {
  return Serve(c, method, Rule::Privileged, *q, [&](Call&) {
    const auto window = Window(*q);
    if (!window) return window.error();
    fill(InWindow(window->from, window->to), window->from, window->to, *r);
    return Status::OK;
  });
}

Status Service::AuditGetEventNum(grpc::ServerContext* c, const WM::Audit::TimeRangeRequest* q,
                                 WM::Audit::EventCountResponse* r) {
  return Statistics(c, "AuditGetEventNum", q, r, [](const auto& records, auto, auto, auto& out) {
    out.set_event_num(records.size());
    out.set_alarm_event_num(std::count_if(records.begin(), records.end(),
                                          [](const AuditRecord* a) { return Alarm(*a); }));
  });
}

Status Service::AuditGetEventTrend(grpc::ServerContext* c, const WM::Audit::TimeRangeRequest* q,
                                   WM::Audit::TrendsResponse* r) {
  return Statistics(c, "AuditGetEventTrend", q, r,
                    [](const auto& records, std::int64_t from, std::int64_t to, auto& out) {
                      // Each day holds two counts, records and alarms. The keys are written year
                      // first, so the map's text order is also the order of time.
                      std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> days;
                      // Gives days without records an entry of zeros. The extra 86399 seconds and
                      // the min bring in the last day: from day 1 at 18:00 to day 3 at 06:00, the
                      // steps are 18:00 on days 1, 2 and 3, and the last is cut back to 06:00 on
                      // day 3. A loop that ended at `to` would leave day 3 out when it has no
                      // records.
                      for (std::int64_t t = from; t <= to + 86399; t += 86400) {
                        const std::string day = LocalTime(std::min(t, to), "%Y-%m-%d");
                        days[day];
                      }
                      for (const AuditRecord* a : records) {
                        // The day is written in the same local form as the keys above, so a record
                        // lands in the entry already made for its day.
                        auto& counts = days[LocalTime(a->time, "%Y-%m-%d")];
                        ++counts.first;
                        if (Alarm(*a)) ++counts.second;
                      }
                      // Both lists get an entry for each day, so the same position means the same
                      // date in either.
                      for (const auto& [day, counts] : days) {
                        auto* all = out.add_all();
                        all->set_date(day);
                        all->set_value(counts.first);
                        auto* alarm = out.add_alarm();
                        alarm->set_date(day);
                        alarm->set_value(counts.second);
                      }
                    });
}

Status Service::AuditGetReportTimeTrend(grpc::ServerContext* c,
                                        const WM::Audit::TimeRangeRequest* q,
                                        WM::Audit::TrendsResponse* r) {
  return Statistics(c, "AuditGetReportTimeTrend", q, r,
                    [](const auto& records, auto, auto, auto& out) {
                      // One counter per hour of the day, cleared to zero. The same hour of
                      // different days goes into one counter: records at 09:15 on three days give
                      // "09:00" a value of 3.
                      std::uint64_t all[24] = {}, alarm[24] = {};
                      for (const AuditRecord* a : records) {
                        // The hour is text from "00" to "23", so the number fits the arrays. It is
                        // read as decimal, and "09" gives 9 in spite of its leading zero.
                        const int hour = std::stoi(LocalTime(a->time, "%H"));
                        ++all[hour];
                        if (Alarm(*a)) ++alarm[hour];
                      }
                      // Hours without records are sent too, so the reply has 24 entries in each
                      // list, from "00:00" to "23:00".
                      for (int h = 0; h < 24; ++h) {
                        char label[16];
                        std::snprintf(label, sizeof label, "%02d:00", h);
                        auto* a = out.add_all();
                        a->set_date(label);
                        a->set_value(all[h]);
                        auto* b = out.add_alarm();
                        b->set_date(label);
                        b->set_value(alarm[h]);
                      }
                    });
}

Status Service::AuditGetRiskLevelDistribution(grpc::ServerContext* c,
                                              const WM::Audit::TimeRangeRequest* q,
                                              WM::Audit::RiskLevelDistributionsResponse* r) {
  return Statistics(c, "AuditGetRiskLevelDistribution", q, r,
                    [](const auto& records, auto, auto, auto& out) {
                      // The shares are fractions of the records in the window, not percentages: 2
                      // high ones among 8 give 0.25.
                      const Tally risk(records, &AuditRecord::riskLevel, /*alarmsOnly=*/false);
                      out.set_high(risk.Share("high"));
                      out.set_mid(risk.Share("mid"));
                      out.set_low(risk.Share("low"));
                      out.set_normal(risk.Share("normal"));
                    });
}

Status Service::AuditGetEventDistribution(grpc::ServerContext* c,
                                          const WM::Audit::TimeRangeRequest* q,
                                          WM::Audit::EventDistributionsResponse* r) {
  return Statistics(c, "AuditGetEventDistribution", q, r,
                    [](const auto& records, auto, auto, auto& out) {
                      // Two rounds over the same records: the first fills the part for all of
                      // them, the second the part for alarms, where each share is taken of the
                      // alarms alone.
                      for (const bool alarmsOnly : {false, true}) {
                        const Tally events(records, &AuditRecord::eventType, alarmsOnly);
                        auto* d = alarmsOnly ? out.mutable_alarm() : out.mutable_all();
                        // The words must match those stored in the records exactly, since an
                        // unknown one gives a share of 0 and no error. The filters of
                        // CheckTemplate use the same words.
                        d->set_authentication(events.Share("authentication"));
                        d->set_network_management(events.Share("networkManagement"));
                        d->set_user_management(events.Share("userManagement"));
                        d->set_service_management(events.Share("serviceManagement"));
                        d->set_config_management(events.Share("configManagement"));
                        d->set_service_access(events.Share("serviceAccess"));
                      }
                    });
}

Status Service::AuditGetUserDistribution(grpc::ServerContext* c,
                                         const WM::Audit::TimeRangeRequest* q,
                                         WM::Audit::UserDistributionsResponse* r) {
  return Statistics(c, "AuditGetUserDistribution", q, r,
                    [](const auto& records, auto, auto, auto& out) {
                      for (const bool alarmsOnly : {false, true}) {
                        // The same count by user type, again once for all records and once for
                        // alarms.
                        const Tally users(records, &AuditRecord::userType, alarmsOnly);
                        auto* d = alarmsOnly ? out.mutable_alarm() : out.mutable_all();
                        d->set_network_admin(users.Share("networkAdmin"));
                        d->set_service_admin(users.Share("serviceAdmin"));
                        d->set_regular_user(users.Share("regularUser"));
                        d->set_short_term_user(users.Share("shortTermUser"));
                        // A caller who is no account (a failed login) counts as the system.
                        d->set_system(users.Share(""));
                      }
                    });
}

// Counts the records of each user name in the window and sends at most ten names, the highest
// count first.
Status Service::AuditGetTopUser(grpc::ServerContext* c, const WM::Audit::TimeRangeRequest* q,
                                WM::Audit::UserAlarmTopsResponse* r) {
  return Statistics(c, "AuditGetTopUser", q, r, [](const auto& records, auto, auto, auto& out) {
    std::map<std::string, std::uint64_t> counts;
    for (const AuditRecord* a : records) {
      // A record without a user name belongs to nobody who could be ranked.
      if (!a->username.empty()) ++counts[a->username];
    }
    std::vector<std::pair<std::string, std::uint64_t>> ranking(counts.begin(), counts.end());
    // The map hands over the names in alphabetical order and a stable sort keeps it among equal
    // counts: ann 3, bob 5, cy 3 becomes bob, ann, cy. Without that, the order of ties, and who
    // takes the tenth place, would not be fixed.
    std::stable_sort(ranking.begin(), ranking.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // The condition matters: resizing a shorter ranking to ten would add blank entries with a
    // count of 0.
    if (ranking.size() > 10) ranking.resize(10);
    for (const auto& [name, value] : ranking) {
      auto* entry = out.add_data();
      entry->set_audit_name(name);
      entry->set_value(value);
    }
  });
}

Status Service::AuditGetTemplateList(grpc::ServerContext* c, const manager::Empty* q,
                                     WM::Audit::TemplateListResponse* r) {
  return Serve(c, "AuditGetTemplateList", Rule::Privileged, *q, [&](Call&) {
    for (const auto& t : state_.templates) *r->add_templates() = t.data;
    return Status::OK;
  });
}

// The records a log query selects, newest first.
redidore::Result<std::vector<const AuditRecord*>, Status> Service::Select(
    const WM::Audit::ListFilterRequest& q) {
  // The filters share the window rules of the statistics, so a query without a time range covers
  // the last three days.
  const auto window = Window(q.time_range());
  if (!window) return window.error();
  // An empty result from Words means that the field is not filtered, which is why each set is
  // tested before it is used below.
  const auto userTypes = Words(q.user_types());
  const auto eventTypes = Words(q.event_types());
  const auto riskLevels = Words(q.risk_levels());
  std::vector<const AuditRecord*> out;
  // Walks the history backwards to get the newest first without sorting.
  for (auto it = history_.records().rbegin(); it != history_.records().rend(); ++it) {
    const AuditRecord& a = *it;
    // A record outside the window is skipped and the walk goes on, so the result does not depend
    // on the times being in strict order.
    if (a.time < window->from || a.time > window->to) continue;
    // User and device must match exactly, unlike the name filter of the admin list, which uses
    // Contains. The filters add up: a record has to pass each one that is set.
    if (!q.username().empty() && a.username != q.username()) continue;
    if (!q.device().empty() && a.device != q.device()) continue;
    if (userTypes && !userTypes->contains(a.userType)) continue;
    if (eventTypes && !eventTypes->contains(a.eventType)) continue;
    if (riskLevels && !riskLevels->contains(a.riskLevel)) continue;
    out.push_back(&a);
  }
  return out;
}

Status Service::AuditGetLogList(grpc::ServerContext* c, const WM::Audit::ListFilterRequest* q,
                                WM::Audit::ListFilterResponse* r) {
  return Serve(c, "AuditGetLogList", Rule::Privileged, *q, [&](Call&) {
    const auto matching = Select(*q);
    if (!matching) return matching.error();
    // Paged after the filters have run, so the total below counts the whole selection and not just
    // the page sent.
    const auto page = Page(q->page(), q->page_size(), *matching);
    if (!page) return page.error();
    r->set_total(matching->size());
    r->set_page(q->page());
    r->set_page_size(q->page_size());
    for (const AuditRecord* a : *page) FillLog(*a, *r->add_logs());
    return Status::OK;
  });
}

// The export holds every record the filters select, whatever the page.
Status Service::AuditExport(grpc::ServerContext* c, const WM::Audit::ListFilterRequest* q,
                            WM::Audit::ExportFileResponse* r) {
  return Serve(c, "AuditExport", Rule::Privileged, *q, [&](Call&) {
    const auto matching = Select(*q);
    if (!matching) return matching.error();
    const auto page = Page(q->page(), q->page_size(), *matching);
    if (!page) return page.error();
    // The columns are written in this order in the loop below, so a column must be added, moved or
    // removed in both places.
    std::string content =
        "log_time,username,user_type,operation,object,device,event_type,risk_level,result,"
        "overview\n";
    for (const AuditRecord* a : *page) {
      // Csv is applied to the fields that carry names and free text; the time, types, level and
      // result are written as they are.
      content += LocalTime(a->time, "%Y-%m-%d %H:%M:%S") + "," + Csv(a->username) + "," +
                 a->userType + "," + Csv(a->operation) + "," + Csv(a->object) + "," +
                 Csv(a->device) + "," + a->eventType + "," + a->riskLevel + "," +
                 (a->ok ? "success" : "failure") + "," + Csv(a->overview) + "\n";
    }
    // The CSV text travels in the reply itself, and the path below is just a name for it: nothing
    // is written to disk here.
    r->set_content(content);
    r->set_mime_type("text/csv");
    r->set_file_path("audit_log.csv");
    return Status::OK;
  });
}

// The checks shared by creating and updating a template. `self` is the template being updated, or
// null for a new one.
Status Service::CheckTemplate(const WM::Audit::TemplateData& t, const Template* self) {
  if (t.audit_name().empty() || t.audit_name().size() > 64) {
    return Invalid("a template name has 1 to 64 characters");
  }
  // The template itself does not count as a clash, so an update may keep its name. With a null
  // `self` any template of that name does.
  if (const Template* other = TemplateNamed(t.audit_name()); other != nullptr && other != self) {
    return Taken("template name " + Quoted(t.audit_name()) + " already exists");
  }
  static const std::set<std::string> userTypes{"all", "networkAdmin", "serviceAdmin",
                                               "shortTermUser", "regularUser"};
  static const std::set<std::string> eventTypes{"all",
                                                "authentication",
                                                "networkManagement",
                                                "userManagement",
                                                "serviceManagement",
                                                "configManagement",
                                                "serviceAccess"};
  static const std::set<std::string> riskLevels{"all", "high", "mid", "low", "normal"};
  // Pairs each list of the request with its allowed words and the name used in the error, so one
  // loop checks all three. The members are references into the request and the static sets, so
  // nothing is copied.
  const struct {
    const google::protobuf::RepeatedPtrField<std::string>& list;
    const std::set<std::string>& words;
    const char* what;
  } lists[] = {{t.user_types(), userTypes, "user type"},
               {t.event_types(), eventTypes, "event type"},
               {t.risk_levels(), riskLevels, "risk level"}};
  for (const auto& l : lists) {
    for (const auto& item : l.list) {
      // Blanks around a word are ignored, so " high " passes. An empty list has nothing to refuse
      // and passes as well.
      if (!l.words.contains(Trim(item))) {
        return Invalid(std::string("unknown ") + l.what + " '" + Quoted(item) + "'");
      }
    }
  }
  // Worked out just to find errors, and the result is dropped. A span such as "oneWeek" is stored
  // as a word and counts back from the moment it is used.
  if (const auto window = Window(t.time_range()); !window) return window.error();
  return Status::OK;
}

// Tells whether a name is free at this moment and reserves nothing. AuditCreateTemplate therefore
// tests the name again through CheckTemplate.
Status Service::AuditCheckTemplateName(grpc::ServerContext* c, const WM::Audit::TemplateName* q,
                                       manager::Empty*) {
  return Serve(c, "AuditCheckTemplateName", Rule::Privileged, *q, [&](Call& call) {
    call.object = q->name();
    if (q->name().empty()) return Invalid("a template name cannot be empty");
    if (TemplateNamed(q->name()) != nullptr) {
      return Taken("template name " + Quoted(q->name()) + " already exists");
    }
    return Status::OK;
  });
}

Status Service::AuditCreateTemplate(grpc::ServerContext* c, const WM::Audit::TemplateData* q,
                                    manager::Empty*) {
  return Serve(c, "AuditCreateTemplate", Rule::Privileged, *q, [&](Call& call) {
    call.object = q->audit_name();
    if (Status s = CheckTemplate(*q, nullptr); !s.ok()) return s;
    if (Status s = Room(state_.templates.size(), 1, kMaxTemplates, "templates"); !s.ok()) {
      return s;
    }
    Template t;
    t.data = *q;
    // The number is taken after the checks, so a refused request uses none up. The id and type are
    // set after the copy and replace whatever the request held in them.
    t.data.set_audit_id(std::to_string(state_.nextTemplate++));
    t.data.set_audit_type("selfDefine");
    if (t.data.time_range().type().empty()) t.data.mutable_time_range()->set_type("threeDay");
    // Has to come before the push_back, as the move leaves nothing reliable in `t` to read the id
    // from.
    Touch(Table::Templates, t.data.audit_id());
    state_.templates.push_back(std::move(t));
    return Status::OK;
  });
}

Status Service::AuditUpdateTemplate(grpc::ServerContext* c, const WM::Audit::TemplateData* q,
                                    manager::Empty*) {
  return Serve(c, "AuditUpdateTemplate", Rule::Privileged, *q, [&](Call& call) {
    call.object = q->audit_id();
    Template* t = FindTemplate(q->audit_id());
    if (t == nullptr) return Missing("template " + Quoted(q->audit_id()) + " not exist");
    // The mark lies beside the data and not in it, so a request cannot set or clear it by what it
    // sends.
    if (t->system) {
      return Refuse(StatusCode::PERMISSION_DENIED,
                    "system default template " + Quoted(q->audit_id()) + " cannot be changed");
    }
    if (Status s = CheckTemplate(*q, t); !s.ok()) return s;
    // The whole data is replaced, so a field the request leaves empty becomes empty in the
    // template. The id stays the same, since the template was found by it.
    t->data = *q;
    t->data.set_audit_type("selfDefine");
    if (t->data.time_range().type().empty()) t->data.mutable_time_range()->set_type("threeDay");
    Touch(Table::Templates, t->data.audit_id());
    return Status::OK;
  });
}

Status Service::AuditDeleteTemplate(grpc::ServerContext* c, const WM::Audit::TemplateName* q,
                                    manager::Empty*) {
  return Serve(c, "AuditDeleteTemplate", Rule::Privileged, *q, [&](Call& call) {
    call.object = q->id();
    const Template* t = FindTemplate(q->id());
    if (t == nullptr) return Missing("template " + Quoted(q->id()) + " not exist");
    if (t->system) {
      return Refuse(StatusCode::PERMISSION_DENIED,
                    "system default template " + Quoted(q->id()) + " cannot be deleted");
    }
    // Compares with the id from the request and not through `t`, which points into the list being
    // changed and must not be used after this.
    std::erase_if(state_.templates,
                  [&](const Template& x) { return x.data.audit_id() == q->id(); });
    Touch(Table::Templates, q->id());
    return Status::OK;
  });
}

}  // namespace sandbox
