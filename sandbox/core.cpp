// The sandbox's service core: admitting a call (its token, its admin's rights, its request's
// bounds), recording it in the audit history and on the console, writing what it changed to
// the state database, drawing secrets, and finding what a call names.

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string_view>

#include "sandbox/service.h"
#include "sandbox/state_db.h"
#include "utils/random.h"
#include "utils/status_code.h"

namespace sandbox {

namespace {

// On the console a caller's value shows at most kShownValue bytes, a line kConsoleLine; a
// refusal's reason is kept in the audit record up to kReason bytes.
constexpr size_t kConsoleLine = 1024;
constexpr size_t kReason = 512;

// The errorMsg of a refusal, for the log and the audit record.
std::string Reason(const Status& status) {
  // Parsed without exceptions: text that is not JSON gives a value that is no object, and the
  // message is returned whole.
  const auto body = nlohmann::json::parse(status.error_message(), nullptr, false);
  if (body.is_object() && body.contains("errorMsg") && body["errorMsg"].is_string()) {
    return body["errorMsg"];
  }
  return status.error_message();
}

// The calls that change nothing (but the audit history).
const std::set<std::string, std::less<>> kReads{"GetAdminUserInfo",
                                                "GetAdminUserList",
                                                "GetRegularUserList",
                                                "RegularUserStaticInfo",
                                                "ExportRegularUserCreateFile",
                                                "GetUserGroupList",
                                                "GetEncryptionList",
                                                "GetNetworkList",
                                                "GetNetworkGroupList",
                                                "GetServiceNodeList",
                                                "GetServiceNodeInfoByID",
                                                "GetServiceNodeErrInfo",
                                                "GetServiceNodeVersionInfo",
                                                "AuditGetEventNum",
                                                "AuditGetEventTrend",
                                                "AuditGetReportTimeTrend",
                                                "AuditGetRiskLevelDistribution",
                                                "AuditGetEventDistribution",
                                                "AuditGetUserDistribution",
                                                "AuditGetTopUser",
                                                "AuditGetTemplateList",
                                                "AuditGetLogList",
                                                "AuditExport",
                                                "AuditCheckTemplateName"};

// The refusal of a call that an admin of service nodes may not make.
Status NodeAdminRefused(const Admin& admin) {
  return Refuse(StatusCode::PERMISSION_DENIED, "permission denied: admin " + admin.username +
                                                   " may manage service nodes and its own "
                                                   "account only");
}

// Which kind of event each method is, for the audit log.
std::string EventType(const std::string& method) {
  static const std::set<std::string> authentication{
      "AdminUserLogin",     "AdminUserLogout",       "MfaLogin",
      "ModifyUserPassword", "EmailSendCode",         "EmailVerifyCode",
      "SetAdminUserEmail",  "RetrieveAdminPassword", "AdminUserResetPassword"};
  // The first match decides: GetServiceNodeList is serviceManagement, GetNetworkList
  // networkManagement, AuditGetLogList configManagement, and what matches nothing, such as
  // GetUserGroupList, userManagement.
  if (authentication.contains(method)) return "authentication";
  if (method.find("ServiceNode") != std::string::npos) return "serviceManagement";
  if (method.find("Network") != std::string::npos || method == "GetEncryptionList") {
    return "networkManagement";
  }
  if (method.starts_with("Audit")) return "configManagement";
  return "userManagement";
}

// A refusal is ranked by its event alone: a refused AdminUserLogin is high, a refused Delete call
// mid. The levels below are for calls that succeeded.
std::string RiskLevel(const std::string& method, const std::string& event, bool ok) {
  if (!ok) return event == "authentication" ? "high" : "mid";
  if (method.starts_with("Delete") || method == "AdminUserResetPassword" ||
      method == "SetServiceNodeOffline" || method == "AuditDeleteTemplate") {
    return "low";
  }
  return "normal";
}

}  // namespace

// ------------------------------------------------------------------------------------------------

Status Service::Admit(grpc::ServerContext* context, Rule rule,
                      const google::protobuf::Message& request, Call& call) {
  // The caller comes first: without a valid session it gets UNAUTHENTICATED whatever the size of
  // the request.
  if (Status s = Authenticate(context, rule, call); !s.ok()) return s;
  return CheckBounds(request);
}

// Fills in the call's token, admin and actor. call.admin must be null on entry, as an unknown
// token leaves it untouched and is refused by that null.
Status Service::Authenticate(grpc::ServerContext* context, Rule rule, Call& call) {
  if (rule == Rule::Open) return Status::OK;
  const auto& metadata = context->client_metadata();
  const auto it = metadata.find("authorization");
  if (it == metadata.end() || it->second.empty()) {
    return Refuse(StatusCode::UNAUTHENTICATED, "missing token, please login first");
  }
  call.token.assign(it->second.data(), it->second.size());
  const auto session = state_.sessions.find(call.token);
  // A session names its admin rather than pointing to it, so one whose admin is gone finds null
  // and counts as expired.
  if (session != state_.sessions.end()) call.admin = FindAdmin(session->second);
  if (call.admin == nullptr) {
    return Refuse(StatusCode::UNAUTHENTICATED, "token is invalid or expired, please login again");
  }
  // Set before the check of rights, so that a refusal there is still recorded under the admin's
  // name.
  call.actor = call.admin->username;
  if (rule == Rule::Privileged && call.admin->permission != 0) return NodeAdminRefused(*call.admin);
  return Status::OK;
}

// A method missing from kReads counts as one that changes state, so a new read has to be listed
// there.
bool Service::ChangesNothing(const char* method) { return kReads.contains(method); }

bool Service::ReadsHistory(const char* method) {
  const std::string_view name(method);
  return name == "AuditExport" || (name.starts_with("AuditGet") && name != "AuditGetTemplateList");
}

Status Service::OwnAccountOnly(const Call& call, const Admin* account) {
  if (call.admin->permission == 0 || account == call.admin) return Status::OK;
  return NodeAdminRefused(*call.admin);
}

// Numbers the call's record, adds it to the history and queues it, returning null when there is no
// queue. The caller holds mu_, since Recorded searches state_; for reading is enough when nothing
// changed, because auditMu_ guards the numbering and the history.
std::shared_ptr<CommitQueue::Entry> Service::Record(const Call& call, const Status& status,
                                                    bool changed) {
  AuditRecord record = Recorded(call, status);
  std::string line = ConsoleLine(record, status);
  // The console shows the calls in the order of their records, which is the order of the queue.
  absl::MutexLock lock(&auditMu_);
  record.id = state_.nextAudit++;
  if (commits_ == nullptr) {
    AddAudit(std::move(record));
    if (changed) changes_ = {};
    Log(line);
    return nullptr;
  }
  Transaction transaction;
  if (changed) {
    // A copy, since AddAudit moves the record away. AddAudit also puts the ids pushed out into
    // changes_.dropped, so it has to come before Prepare; changes_ is reset while added still
    // exists, as it holds its address.
    const AuditRecord added = record;
    AddAudit(std::move(record));
    changes_.added = {&added};
    transaction = options_.store->Prepare(state_, changes_);
    changes_ = {};
  } else {
    // Without a change the transaction is just the record and the ids it pushes out; changes_ is
    // not touched.
    transaction.added.push_back(record);
    history_.Add(std::move(record), &transaction.dropped);
  }
  return commits_->Queue(std::move(transaction), std::move(line));
}

// Call it with mu_ released: it takes mu_ itself further down, and Await may write a batch whose
// failure leads to Undo, which needs mu_ for writing.
Status Service::Finish(std::shared_ptr<CommitQueue::Entry> recorded, const Call& call,
                       Status status) {
  if (recorded == nullptr) return status;
  commits_->Await(recorded);
  if (!recorded->error) return status;
  // Replaces the handler's answer, even a success: the caller must not be told of something the
  // database does not hold.
  status = Refuse(StatusCode::INTERNAL, "cannot save the state: " + *recorded->error);
  if (!recorded->undone) {
    // Its record is kept in memory only.
    AuditRecord shown = recorded->transaction.added.front();
    // The queue shows an entry's line only when it was written, so the failure is shown here.
    // ConsoleLine gives a reason only for a record that is not ok, hence the change to this copy.
    shown.ok = false;
    Log(ConsoleLine(shown, status));
    return status;
  }
  // Its record went with the state: a record of the failure instead. Most often what failed
  // the call fails this record too: then it is kept in memory only.
  std::shared_ptr<CommitQueue::Entry> failure;
  {
    absl::ReaderMutexLock lock(&mu_);
    // Not null, as commits_ is set whenever recorded is. mu_ is let go before the wait.
    failure = Record(call, status, false);
  }
  commits_->Await(failure);
  if (failure->error) Log(failure->line);
  return status;
}

// Locks mu_ before auditMu_, as Record's callers do; the other way round could deadlock. Both are
// held from emptying the queue to replacing the state, so no call can queue a transaction resting
// on the old state in between.
void Service::Undo(std::vector<std::shared_ptr<CommitQueue::Entry>>& failed) {
  absl::WriterMutexLock lock(&mu_);
  absl::MutexLock audit(&auditMu_);
  for (auto& entry : commits_->TakeQueued()) failed.push_back(std::move(entry));
  if (auto held = options_.store->Read()) {
    // Pointers into the old state_, such as a waiting call's admin, must not be followed after
    // this.
    state_ = std::move(*held);
    // The history lives in history_ alone; Assign applies its limits again and the copy in state_
    // is emptied.
    history_.Assign(std::move(state_.audit));
    state_.audit = {};
  }
}

AuditRecord Service::Recorded(const Call& call, const Status& status) {
  AuditRecord r;
  r.time = UnixNow();
  // The handler may have moved the admins, so the caller is found again by name. A name that a
  // refused login gave proves nothing: its record carries no user type.
  r.username = call.actor;
  // call.admin is only compared with null, never followed, since Undo may have replaced the state.
  // A refused login has no admin: its empty user type makes AuditHistory::Anonymous true and puts
  // the record in the small separate share.
  if (call.admin != nullptr || status.ok()) {
    if (const Admin* admin = FindAdmin(call.actor)) {
      r.userType = admin->permission == 0 ? "networkAdmin" : "serviceAdmin";
    }
  }
  r.operation = call.method;
  r.object = call.object;
  r.device = kDevice;
  r.eventType = EventType(call.method);
  r.ok = status.ok();
  r.riskLevel = RiskLevel(call.method, r.eventType, r.ok);
  const std::string what = r.operation + (r.object.empty() ? "" : " " + r.object);
  r.overview = r.ok ? what + " succeeded" : what + " failed";
  const std::string reason = r.ok ? "" : Reason(status);
  r.detail = r.ok ? what + " by " + (r.username.empty() ? "an unknown caller" : r.username)
                  : what + " refused: " + Cut(reason, kReason);
  return r;
}

// r.ok and status have to agree: the reason follows r.ok, the ending status. A call without an
// object reads like "12:30:05  GetNetworkList  by root  -> OK".
std::string Service::ConsoleLine(const AuditRecord& r, const Status& status) {
  const std::string reason = r.ok ? "" : Reason(status);
  std::string line = LocalTime(r.time, "%H:%M:%S") + "  " + r.operation;
  if (!r.username.empty()) line += "  by " + ConsoleText(r.username, kShownValue);
  if (!r.object.empty()) line += "  on " + ConsoleText(r.object, kShownValue);
  line += status.ok() ? "  -> OK"
                      : "  -> " + redidore::StatusCodeName(status.error_code()) + ": " +
                            ConsoleText(reason, 2 * kShownValue);
  return line;
}

void Service::AddAudit(AuditRecord record) {
  history_.Add(std::move(record), options_.store != nullptr ? &changes_.dropped : nullptr);
}

void Service::Log(const std::string& line) {
  if (options_.log) options_.log(ConsoleText(line, kConsoleLine));
}

// Every secret is drawn afresh from the system's random source: none follows from another.
Secret Service::NewSecret(size_t length, std::string_view alphabet) {
  auto text = redidore::RandomText(length, alphabet);
  if (!text) return Refuse(StatusCode::INTERNAL, "cannot make a secret: " + text.error().message);
  return std::move(*text);
}

Secret Service::NewCode() {
  if (!options_.fixedCode.empty()) return options_.fixedCode;
  return NewSecret(6, "0123456789");
}

Secret Service::NewToken(const char* kind) {
  auto token = NewSecret(32, "0123456789abcdef");
  if (!token) return token;
  return std::string("sbx-") + kind + "-" + *token;
}

Secret Service::NewPassword() {
  // The alphabet has 57 characters: l, I, O, 0 and 1, easily misread, are left out.
  return NewSecret(12, "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
}

// Like the other finders, a linear search whose pointer leads into state_: use it only while mu_
// is held and before the collection changes. Null when nothing matches.
Admin* Service::FindAdmin(const std::string& name) {
  for (auto& a : state_.admins) {
    if (a.username == name) return &a;
  }
  return nullptr;
}

Admin* Service::AdminByEmail(const std::string& email) {
  for (auto& a : state_.admins) {
    // Admins without an address would otherwise match an empty one.
    if (!email.empty() && a.email == email) return &a;
  }
  return nullptr;
}

User* Service::FindUser(const std::string& name) {
  for (auto& u : state_.users) {
    if (u.username == name) return &u;
  }
  return nullptr;
}

UserGroup* Service::FindUserGroup(const std::string& name) {
  for (auto& g : state_.userGroups) {
    if (g.name == name) return &g;
  }
  return nullptr;
}

Network* Service::FindNetwork(const std::string& id) {
  for (auto& n : state_.networks) {
    if (n.id == id) return &n;
  }
  return nullptr;
}

NetworkGroup* Service::FindNetworkGroup(const std::string& id) {
  for (auto& g : state_.networkGroups) {
    if (g.id == id) return &g;
  }
  return nullptr;
}

ServiceNode* Service::FindNode(const std::string& code) {
  for (auto& n : state_.serviceNodes) {
    // An empty code matches no node, even one whose id is empty.
    if (!code.empty() && n.id == code) return &n;
  }
  return nullptr;
}

Template* Service::FindTemplate(const std::string& id) {
  for (auto& t : state_.templates) {
    if (t.data.audit_id() == id) return &t;
  }
  return nullptr;
}

Template* Service::TemplateNamed(const std::string& name) {
  for (auto& t : state_.templates) {
    if (t.data.audit_name() == name) return &t;
  }
  return nullptr;
}

Status Service::NoNode(const std::string& code) {
  return Missing("service node with activation code '" + Quoted(code) + "' not exist");
}

std::string Service::UserStatus(const User& u) const {
  // Dates written year first compare as texts in the order of time, so expireTime has to begin
  // that way. On the day itself the texts are equal and the user is still active; it is expired
  // from the next day.
  if (u.userType == "shortTerm" && !u.expireTime.empty() &&
      u.expireTime < LocalTime(UnixNow(), "%Y-%m-%d")) {
    return "expired";
  }
  return "active";
}

// ------------------------------------------------------------------------------------------------

}  // namespace sandbox
