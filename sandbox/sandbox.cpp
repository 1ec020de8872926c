#include "sandbox/sandbox.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "proto/manager/manager.grpc.pb.h"

namespace sandbox {

namespace {

using WM = manager::WebManager;
using AccessControl = WM::CommonData::AccessControl;
using grpc::Status;
using grpc::StatusCode;

constexpr size_t kAuditLimit = 20000;
constexpr std::uint64_t kMaxPageSize = 1000;
const std::string kPasswordPattern = "^[0-9A-Za-z!@$.\\-_]{6,128}$";

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string LocalTime(std::int64_t t, const char* format) {
  const std::time_t time = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&time, &tm);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, format, &tm);
  return buffer;
}

const char* CodeName(StatusCode code) {
  switch (code) {
    case StatusCode::OK: return "OK";
    case StatusCode::INVALID_ARGUMENT: return "InvalidArgument";
    case StatusCode::NOT_FOUND: return "NotFound";
    case StatusCode::ALREADY_EXISTS: return "AlreadyExists";
    case StatusCode::PERMISSION_DENIED: return "PermissionDenied";
    case StatusCode::FAILED_PRECONDITION: return "FailedPrecondition";
    case StatusCode::UNAUTHENTICATED: return "Unauthenticated";
    default: return "Internal";
  }
}

// A refusal in the manager's form: the status message is the JSON error body.
Status Refuse(StatusCode code, const std::string& message) {
  int errorCode = 500;
  switch (code) {
    case StatusCode::INVALID_ARGUMENT: errorCode = 400; break;
    case StatusCode::UNAUTHENTICATED: errorCode = 401; break;
    case StatusCode::PERMISSION_DENIED: errorCode = 403; break;
    case StatusCode::NOT_FOUND: errorCode = 404; break;
    case StatusCode::ALREADY_EXISTS: errorCode = 409; break;
    case StatusCode::FAILED_PRECONDITION: errorCode = 412; break;
    default: break;
  }
  const nlohmann::json body = {{"errorCode", errorCode}, {"errorMsg", message}};
  return Status(code, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Status Invalid(const std::string& message) { return Refuse(StatusCode::INVALID_ARGUMENT, message); }
Status Missing(const std::string& message) { return Refuse(StatusCode::NOT_FOUND, message); }
Status Taken(const std::string& message) { return Refuse(StatusCode::ALREADY_EXISTS, message); }
Status Refused(const std::string& message) {
  return Refuse(StatusCode::FAILED_PRECONDITION, message);
}

// The errorMsg of a refusal, for the log and the audit record.
std::string Reason(const Status& status) {
  const auto body = nlohmann::json::parse(status.error_message(), nullptr, false);
  if (body.is_object() && body.contains("errorMsg") && body["errorMsg"].is_string()) {
    return body["errorMsg"];
  }
  return status.error_message();
}

bool PasswordOk(const std::string& password) {
  // The length first: the matcher's depth grows with its input.
  static const std::regex pattern(kPasswordPattern);
  return password.size() <= 128 && std::regex_match(password, pattern);
}

Status BadPassword() {
  return Invalid("password does not match regexp pattern " + kPasswordPattern);
}

bool ValidDate(const std::string& text) {
  static const std::regex pattern(R"(^(\d{4})-(\d{2})-(\d{2})$)");
  std::smatch m;
  if (text.size() != 10 || !std::regex_match(text, m, pattern)) return false;
  const int year = std::stoi(m[1]), month = std::stoi(m[2]), day = std::stoi(m[3]);
  if (month < 1 || month > 12 || day < 1) return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool ValidEmail(const std::string& text) {
  static const std::regex pattern(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)");
  return text.size() <= 254 && std::regex_match(text, pattern);
}

bool ValidName(const std::string& text) {
  if (text.size() < 2 || text.size() > 64) return false;
  return std::none_of(text.begin(), text.end(),
                      [](unsigned char c) { return c <= ' ' || c == ',' || c == 0x7f; });
}

// A clock time in seconds of the day, or -1.
double ClockTime(const std::string& text) {
  static const std::regex pattern(R"(^([01]?\d|2[0-3]):([0-5]\d):([0-5]\d)([.,]\d+)?$)");
  std::smatch m;
  if (text.size() > 32 || !std::regex_match(text, m, pattern)) return -1;
  double fraction = 0;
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
  if (!limits.contains(traffic.limit_type())) {
    return Invalid("unknown traffic limit type '" + traffic.limit_type() + "'");
  }
  if (!periods.contains(traffic.period_unit())) {
    return Invalid("unknown traffic period unit '" + traffic.period_unit() + "'");
  }
  if (traffic.period_length() < 1) return Invalid("traffic rule period must be at least 1");
  if (traffic.traffic_limit() < 0) return Invalid("traffic limit cannot be negative");
  if (traffic.traffic_limit_unit() != "mb" && traffic.traffic_limit_unit() != "gb") {
    return Invalid("unknown traffic limit unit '" + traffic.traffic_limit_unit() + "'");
  }
  return Status::OK;
}

bool ValidPrefix(const std::string& text) {
  static const std::regex pattern(R"(^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})/(\d{1,2})$)");
  std::smatch m;
  if (text.size() > 18 || !std::regex_match(text, m, pattern)) return false;
  for (int i = 1; i <= 4; ++i) {
    if (std::stoi(m[i]) > 255) return false;
  }
  return std::stoi(m[5]) <= 32;
}

bool PrivatePrefix(const std::string& text) {
  return text.starts_with("10.") || text.starts_with("192.168.") ||
         std::regex_search(text, std::regex(R"(^172\.(1[6-9]|2\d|3[01])\.)"));
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A filter list: its trimmed words, or nothing when it holds no restriction ("all" or empty).
std::optional<std::set<std::string>> Words(
    const google::protobuf::RepeatedPtrField<std::string>& list) {
  std::set<std::string> words;
  for (const auto& item : list) {
    const std::string word = Trim(item);
    if (word == "all") return std::nullopt;
    if (!word.empty()) words.insert(word);
  }
  if (words.empty()) return std::nullopt;
  return words;
}

bool Has(const google::protobuf::RepeatedPtrField<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool Contains(const std::string& text, const std::string& part) {
  return part.empty() || text.find(part) != std::string::npos;
}

// One page of `items`. Page 0 with page size 0 asks for everything.
template <typename T>
Status Page(std::uint64_t page, std::uint64_t size, const std::vector<T>& items,
            std::vector<T>& out) {
  if (page == 0 && size == 0) {
    out = items;
    return Status::OK;
  }
  if (page == 0 || size == 0 || size > kMaxPageSize) {
    return Invalid("invalid page: pages start at 1 and a page holds 1 to " +
                   std::to_string(kMaxPageSize) + " entries");
  }
  out.clear();
  if ((page - 1) >= (items.size() + size - 1) / size) return Status::OK;
  const size_t first = static_cast<size_t>((page - 1) * size);
  const size_t last = std::min(items.size(), first + static_cast<size_t>(size));
  out.assign(items.begin() + static_cast<std::ptrdiff_t>(first),
             items.begin() + static_cast<std::ptrdiff_t>(last));
  return Status::OK;
}

void AddChoice(google::protobuf::RepeatedPtrField<WM::CommonData::FilterIndex>* choices,
               const std::string& id, const std::string& value) {
  auto* choice = choices->Add();
  choice->set_id(id);
  choice->set_value(value);
}

std::string Csv(const std::string& field) {
  if (field.find_first_of(",\"\n\r") == std::string::npos) return field;
  std::string out = "\"";
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Which kind of event each method is, for the audit log.
std::string EventType(const std::string& method) {
  static const std::set<std::string> authentication{
      "AdminUserLogin",     "AdminUserLogout",       "MfaLogin",
      "ModifyUserPassword", "EmailSendCode",         "EmailVerifyCode",
      "SetAdminUserEmail",  "RetrieveAdminPassword", "AdminUserResetPassword"};
  if (authentication.contains(method)) return "authentication";
  if (method.find("ServiceNode") != std::string::npos) return "serviceManagement";
  if (method.find("Network") != std::string::npos || method == "GetEncryptionList") {
    return "networkManagement";
  }
  if (method.starts_with("Audit")) return "configManagement";
  return "userManagement";
}

std::string RiskLevel(const std::string& method, const std::string& event, bool ok) {
  if (!ok) return event == "authentication" ? "high" : "mid";
  if (method.starts_with("Delete") || method == "AdminUserResetPassword" ||
      method == "SetServiceNodeOffline" || method == "AuditDeleteTemplate") {
    return "low";
  }
  return "normal";
}

bool Alarm(const AuditRecord& r) { return r.riskLevel == "high" || r.riskLevel == "mid"; }

}  // namespace

// ------------------------------------------------------------------------------------------------

class Sandbox::Service final : public manager::KelvManager::Service {
 public:
  Service(Options options, State state)
      : options_(std::move(options)), state_(std::move(state)), random_(std::random_device{}()) {}

  State Snapshot() const {
    std::lock_guard lock(mu_);
    return state_;
  }

 private:
  enum class Rule { Open, Any, Privileged };

  // What one call did, for its audit record and log line.
  struct Call {
    const char* method = "";
    const Admin* admin = nullptr;
    std::string actor;  // the caller's name, or the name a login call gave
    std::string token;
    std::string object;
  };

  // Serves one call: checks the token and the admin type, runs the handler, records the call in
  // the audit log and the log, and saves the state.
  template <typename F>
  Status Serve(grpc::ServerContext* context, const char* method, Rule rule, F&& handler) {
    std::lock_guard lock(mu_);
    Call call;
    call.method = method;
    Status status = Authenticate(context, rule, call);
    if (status.ok()) status = handler(call);
    Record(call, status);
    if (!options_.statePath.empty()) {
      if (auto error = Save(options_.statePath, state_)) Log("cannot save the state: " + *error);
    }
    return status;
  }

  Status Authenticate(grpc::ServerContext* context, Rule rule, Call& call) {
    if (rule == Rule::Open) return Status::OK;
    const auto& metadata = context->client_metadata();
    const auto it = metadata.find("authorization");
    if (it == metadata.end() || it->second.empty()) {
      return Refuse(StatusCode::UNAUTHENTICATED, "missing token, please login first");
    }
    call.token.assign(it->second.data(), it->second.size());
    const auto session = state_.sessions.find(call.token);
    if (session != state_.sessions.end()) call.admin = FindAdmin(session->second);
    if (call.admin == nullptr) {
      return Refuse(StatusCode::UNAUTHENTICATED, "token is invalid or expired, please login again");
    }
    call.actor = call.admin->username;
    if (rule == Rule::Privileged && call.admin->permission != 0) {
      return Refuse(
          StatusCode::PERMISSION_DENIED,
          "permission denied: admin " + call.admin->username + " may manage service nodes only");
    }
    return Status::OK;
  }

  void Record(const Call& call, const Status& status) {
    AuditRecord r;
    r.id = state_.nextAudit++;
    r.time = Now();
    // The handler may have moved the admins, so the caller is found again by name.
    r.username = call.actor;
    if (const Admin* admin = FindAdmin(call.actor)) {
      r.userType = admin->permission == 0 ? "networkAdmin" : "serviceAdmin";
    }
    r.operation = call.method;
    r.object = call.object;
    r.device = "admin-cli";
    r.eventType = EventType(call.method);
    r.ok = status.ok();
    r.riskLevel = RiskLevel(call.method, r.eventType, r.ok);
    const std::string what = r.operation + (r.object.empty() ? "" : " " + r.object);
    r.overview = r.ok ? what + " succeeded" : what + " failed";
    r.detail = r.ok ? what + " by " + (r.username.empty() ? "an unknown caller" : r.username)
                    : what + " refused: " + Reason(status);
    state_.audit.push_back(r);
    if (state_.audit.size() > kAuditLimit) {
      state_.audit.erase(
          state_.audit.begin(),
          state_.audit.begin() + static_cast<std::ptrdiff_t>(state_.audit.size() - kAuditLimit));
    }
    std::string line = LocalTime(r.time, "%H:%M:%S") + "  " + r.operation;
    if (!r.username.empty()) line += "  by " + r.username;
    if (!r.object.empty()) line += "  on " + r.object;
    line += status.ok()
                ? "  -> OK"
                : std::string("  -> ") + CodeName(status.error_code()) + ": " + Reason(status);
    Log(line);
  }

  void Log(const std::string& line) {
    if (options_.log) options_.log(line);
  }

  std::string NewCode() {
    if (!options_.fixedCode.empty()) return options_.fixedCode;
    return std::to_string(std::uniform_int_distribution<int>(100000, 999999)(random_));
  }

  std::string NewToken(const char* kind) {
    static const char digits[] = "0123456789abcdef";
    std::string token = std::string("sbx-") + kind + "-";
    for (int i = 0; i < 32; ++i) token += digits[random_() % 16];
    return token;
  }

  std::string NewPassword() {
    static const char chars[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string password;
    for (int i = 0; i < 10; ++i) password += chars[random_() % (sizeof chars - 1)];
    return password;
  }

  // ---------------------------------------------------------------- lookups

  Admin* FindAdmin(const std::string& name) {
    for (auto& a : state_.admins) {
      if (a.username == name) return &a;
    }
    return nullptr;
  }
  Admin* AdminByEmail(const std::string& email) {
    for (auto& a : state_.admins) {
      if (!email.empty() && a.email == email) return &a;
    }
    return nullptr;
  }
  User* FindUser(const std::string& name) {
    for (auto& u : state_.users) {
      if (u.username == name) return &u;
    }
    return nullptr;
  }
  UserGroup* FindUserGroup(const std::string& name) {
    for (auto& g : state_.userGroups) {
      if (g.name == name) return &g;
    }
    return nullptr;
  }
  Network* FindNetwork(const std::string& id) {
    for (auto& n : state_.networks) {
      if (n.id == id) return &n;
    }
    return nullptr;
  }
  NetworkGroup* FindNetworkGroup(const std::string& id) {
    for (auto& g : state_.networkGroups) {
      if (g.id == id) return &g;
    }
    return nullptr;
  }
  ServiceNode* FindNode(const std::string& code) {
    for (auto& n : state_.serviceNodes) {
      if (!code.empty() && n.id == code) return &n;
    }
    return nullptr;
  }
  Template* FindTemplate(const std::string& id) {
    for (auto& t : state_.templates) {
      if (t.data.audit_id() == id) return &t;
    }
    return nullptr;
  }
  Template* TemplateNamed(const std::string& name) {
    for (auto& t : state_.templates) {
      if (t.data.audit_name() == name) return &t;
    }
    return nullptr;
  }

  Status NoNode(const std::string& code) {
    return Missing("service node with activation code '" + code + "' not exist");
  }

  std::string UserStatus(const User& u) const {
    if (u.userType == "shortTerm" && !u.expireTime.empty() &&
        u.expireTime < LocalTime(Now(), "%Y-%m-%d")) {
      return "expired";
    }
    return "active";
  }

  // ---------------------------------------------------------------- login and password

 public:
  Status AdminUserLogin(grpc::ServerContext* c, const WM::AdminUser::LoginRequest* q,
                        WM::AdminUser::LoginResponse* r) override {
    return Serve(c, "AdminUserLogin", Rule::Open, [&](Call& call) {
      call.actor = call.object = q->username();
      const Admin* admin = FindAdmin(q->username());
      if (admin == nullptr || admin->password != q->password()) {
        return Refuse(StatusCode::UNAUTHENTICATED, "username or password is incorrect");
      }
      r->set_refresh_token(NewToken("refresh"));
      if (admin->mfa) {
        const std::string code = NewCode();
        pendingMfa_[admin->username] = code;
        Log("MFA code for " + admin->username + ": " + code);
        r->set_mfa(true);
        return Status::OK;
      }
      r->set_access_token(NewToken("access"));
      state_.sessions[r->access_token()] = admin->username;
      return Status::OK;
    });
  }

  Status MfaLogin(grpc::ServerContext* c, const manager::Common::Mfa::Login* q,
                  manager::Common::User::Token* r) override {
    return Serve(c, "MfaLogin", Rule::Open, [&](Call& call) {
      call.actor = call.object = q->username();
      const auto pending = pendingMfa_.find(q->username());
      if (pending == pendingMfa_.end()) {
        return Refused("no MFA login in progress for " + q->username() + ", login first");
      }
      if (pending->second != q->mfa_code()) {
        return Refuse(StatusCode::UNAUTHENTICATED, "MFA code is incorrect");
      }
      pendingMfa_.erase(pending);
      r->set_access_token(NewToken("access"));
      r->set_refresh_token(NewToken("refresh"));
      state_.sessions[r->access_token()] = q->username();
      return Status::OK;
    });
  }

  Status AdminUserLogout(grpc::ServerContext* c, const manager::Empty*, manager::Empty*) override {
    return Serve(c, "AdminUserLogout", Rule::Any, [&](Call& call) {
      state_.sessions.erase(call.token);
      return Status::OK;
    });
  }

  Status AdminUserResetPassword(grpc::ServerContext* c,
                                const WM::AdminUser::PasswordResetRequest* q,
                                manager::Empty*) override {
    return Serve(c, "AdminUserResetPassword", Rule::Privileged, [&](Call& call) {
      call.object = q->username();
      if (!PasswordOk(q->password())) return BadPassword();
      if (Admin* admin = FindAdmin(q->username())) {
        admin->password = q->password();
      } else if (User* user = FindUser(q->username())) {
        user->password = q->password();
      } else {
        return Missing("user " + q->username() + " not exist");
      }
      return Status::OK;
    });
  }

  Status ModifyUserPassword(grpc::ServerContext* c,
                            const manager::Common::User::PasswordModifyRequest* q,
                            manager::Empty*) override {
    return Serve(c, "ModifyUserPassword", Rule::Any, [&](Call& call) {
      call.object = q->username();
      std::string* password = nullptr;
      if (Admin* admin = FindAdmin(q->username())) {
        password = &admin->password;
      } else if (User* user = FindUser(q->username())) {
        password = &user->password;
      } else {
        return Missing("user " + q->username() + " not exist");
      }
      if (*password != q->old_password()) return Invalid("old password is incorrect");
      if (!PasswordOk(q->new_password())) return BadPassword();
      *password = q->new_password();
      return Status::OK;
    });
  }

  // ---------------------------------------------------------------- e-mail codes

  Status EmailSendCode(grpc::ServerContext* c, const manager::Common::Email::SendRequest* q,
                       manager::Empty*) override {
    return Serve(c, "EmailSendCode", Rule::Any, [&](Call& call) {
      call.object = q->email();
      if (!ValidEmail(q->email())) return Invalid("invalid email address '" + q->email() + "'");
      if (q->check_occupied() && AdminByEmail(q->email()) != nullptr) {
        return Taken("email " + q->email() + " is bind by other user");
      }
      const std::string code = NewCode();
      pendingEmail_[q->email()] = code;
      Log("e-mail code for " + q->email() + ": " + code + " (not sent: this is the sandbox)");
      return Status::OK;
    });
  }

  Status EmailVerifyCode(grpc::ServerContext* c, const manager::Common::Email::VerifyRequest* q,
                         manager::Empty*) override {
    return Serve(c, "EmailVerifyCode", Rule::Any, [&](Call& call) {
      call.object = q->email();
      return UseEmailCode(q->email(), q->email_code());
    });
  }

  Status UseEmailCode(const std::string& email, const std::string& code) {
    const auto pending = pendingEmail_.find(email);
    if (pending == pendingEmail_.end()) return Refused("no code was sent to " + email);
    if (pending->second != code) return Invalid("email verification code is incorrect");
    pendingEmail_.erase(pending);
    return Status::OK;
  }

  // ---------------------------------------------------------------- admins

  Status GetAdminUserInfo(grpc::ServerContext* c, const manager::Empty*,
                          WM::AdminUser::InfoResponse* r) override {
    return Serve(c, "GetAdminUserInfo", Rule::Any, [&](Call& call) {
      r->set_username(call.admin->username);
      r->set_user_level(call.admin->permission);
      r->set_email(call.admin->email);
      r->set_mfa(call.admin->mfa);
      return Status::OK;
    });
  }

  Status CreateAdminUser(grpc::ServerContext* c, const WM::AdminUser::CreateRequest* q,
                         manager::Empty*) override {
    // The first admin of a new manager is made before anyone can log in.
    const Rule rule = q->is_first() ? Rule::Open : Rule::Privileged;
    return Serve(c, "CreateAdminUser", rule, [&](Call& call) {
      call.object = q->username();
      if (q->is_first() && !state_.admins.empty()) {
        return Refused("the manager already has admins; login to create another");
      }
      if (!ValidName(q->username())) {
        return Invalid("invalid admin name '" + q->username() +
                       "': 2 to 64 characters, no blanks or commas");
      }
      if (FindAdmin(q->username()) != nullptr) {
        return Taken("admin " + q->username() + " already exists");
      }
      if (!PasswordOk(q->password())) return BadPassword();
      if (q->permission() != 0 && q->permission() != 1) {
        return Invalid("invalid admin type " + std::to_string(q->permission()));
      }
      if (q->permission() == 0 && q->email().empty()) {
        return Invalid("a privileged admin needs a verified email address");
      }
      if (!q->email().empty()) {
        if (AdminByEmail(q->email()) != nullptr) {
          return Taken("email " + q->email() + " is bind by other user");
        }
        if (Status s = UseEmailCode(q->email(), q->email_code()); !s.ok()) return s;
      }
      state_.admins.push_back({q->username(), q->password(), q->email(), q->permission(), false,
                               LocalTime(Now(), "%Y-%m-%d %H:%M:%S")});
      return Status::OK;
    });
  }

  Status DeleteAdminUser(grpc::ServerContext* c, const WM::AdminUser::Username* q,
                         manager::Empty*) override {
    return Serve(c, "DeleteAdminUser", Rule::Privileged, [&](Call& call) {
      call.object = q->username();
      if (FindAdmin(q->username()) == nullptr) {
        return Missing("admin " + q->username() + " not exist");
      }
      if (q->username() == call.admin->username) {
        return Refused("cannot delete the admin you are logged in as");
      }
      std::erase_if(state_.admins, [&](const Admin& a) { return a.username == q->username(); });
      std::erase_if(state_.sessions, [&](const auto& s) { return s.second == q->username(); });
      return Status::OK;
    });
  }

  Status SetAdminUserEmail(grpc::ServerContext* c, const WM::AdminUser::SetEmailRequest* q,
                           manager::Empty*) override {
    return Serve(c, "SetAdminUserEmail", Rule::Any, [&](Call& call) {
      call.object = q->username();
      Admin* admin = FindAdmin(q->username());
      if (admin == nullptr) return Missing("admin " + q->username() + " not exist");
      if (call.admin->permission != 0 && admin != call.admin) {
        return Refuse(StatusCode::PERMISSION_DENIED,
                      "permission denied: only a privileged admin may change another's email");
      }
      if (!ValidEmail(q->email())) return Invalid("invalid email address '" + q->email() + "'");
      if (const Admin* owner = AdminByEmail(q->email()); owner != nullptr && owner != admin) {
        return Taken("email " + q->email() + " is bind by other user");
      }
      if (Status s = UseEmailCode(q->email(), q->email_code()); !s.ok()) return s;
      admin->email = q->email();
      return Status::OK;
    });
  }

  Status GetAdminUserList(grpc::ServerContext* c, const WM::AdminUser::ListFilterRequest* q,
                          WM::AdminUser::ListFilterResponse* r) override {
    return Serve(c, "GetAdminUserList", Rule::Privileged, [&](Call&) {
      std::set<std::string> online;
      for (const auto& [token, name] : state_.sessions) online.insert(name);
      std::set<std::string> permissions;
      for (const auto& entry : q->permissions()) {
        std::stringstream words(entry);
        for (std::string word; std::getline(words, word, ',');) permissions.insert(Trim(word));
      }
      const auto statuses = Words(q->user_status());
      std::vector<const Admin*> matching;
      for (const auto& a : state_.admins) {
        if (!Contains(a.username, q->filter_name())) continue;
        if (!permissions.empty() && !permissions.contains(std::to_string(a.permission))) continue;
        if (statuses && !statuses->contains("active")) continue;
        matching.push_back(&a);
      }
      std::vector<const Admin*> page;
      if (Status s = Page(q->page(), q->page_size(), matching, page); !s.ok()) return s;
      r->set_total(matching.size());
      r->set_page(q->page());
      r->set_page_size(q->page_size());
      r->mutable_base_info()->set_total_user(state_.admins.size());
      r->mutable_base_info()->set_activated_user(state_.admins.size());
      r->mutable_base_info()->set_online_user(online.size());
      for (const Admin* a : page) {
        auto* d = r->add_data();
        d->set_username(a->username);
        d->set_user_status("active");
        d->set_permission(static_cast<std::uint64_t>(a->permission));
        d->set_device(online.contains(a->username) ? 1 : 0);
        d->set_create_time(a->createTime);
        d->set_enforced_mfa(a->mfa);
      }
      AddChoice(r->mutable_filter_user_status(), "active", "Active");
      AddChoice(r->mutable_filter_permission(), "0", "All access");
      AddChoice(r->mutable_filter_permission(), "1", "Service nodes only");
      return Status::OK;
    });
  }

  Status RetrieveAdminPassword(grpc::ServerContext* c, const WM::AdminUser::PasswordFoundRequest* q,
                               manager::Empty*) override {
    return Serve(c, "RetrieveAdminPassword", Rule::Any, [&](Call& call) {
      call.object = q->email();
      Admin* admin = AdminByEmail(q->email());
      if (admin == nullptr) return Missing("no admin is bound to email " + q->email());
      if (!PasswordOk(q->new_password())) return BadPassword();
      if (Status s = UseEmailCode(q->email(), q->code()); !s.ok()) return s;
      admin->password = q->new_password();
      return Status::OK;
    });
  }

  // ---------------------------------------------------------------- regular users

  Status CheckNewUser(const std::string& name, const std::string& type, const std::string& expire,
                      const std::string& group) {
    if (!ValidName(name)) {
      return Invalid("invalid user name '" + name + "': 2 to 64 characters, no blanks or commas");
    }
    if (FindUser(name) != nullptr) return Taken("user " + name + " already exists");
    if (type != "regular" && type != "shortTerm") {
      return Invalid("invalid user type '" + type + "', use regular or shortTerm");
    }
    if (!expire.empty() && !ValidDate(expire)) {
      return Invalid("invalid expire time '" + expire + "', use YYYY-MM-DD");
    }
    if (type == "shortTerm" && expire.empty()) {
      return Invalid("a shortTerm user needs an expire time");
    }
    if (!group.empty() && FindUserGroup(group) == nullptr) {
      return Missing("user group " + group + " not exist");
    }
    return Status::OK;
  }

  Status CreateRegularUser(grpc::ServerContext* c, const WM::RegularUser::CreateRequest* q,
                           manager::Empty*) override {
    return Serve(c, "CreateRegularUser", Rule::Privileged, [&](Call& call) {
      call.object = q->username();
      if (Status s = CheckNewUser(q->username(), q->user_type(), q->expire_time(), q->user_group());
          !s.ok()) {
        return s;
      }
      if (!PasswordOk(q->password())) return BadPassword();
      state_.users.push_back({q->username(),
                              q->password(),
                              q->user_type(),
                              q->expire_time(),
                              q->user_group(),
                              LocalTime(Now(), "%Y-%m-%d %H:%M:%S"),
                              std::nullopt,
                              {},
                              {}});
      return Status::OK;
    });
  }

  Status BatchCreateRegularUser(grpc::ServerContext* c,
                                const WM::RegularUser::CreateBatchRequest* q,
                                manager::Empty*) override {
    return Serve(c, "BatchCreateRegularUser", Rule::Privileged, [&](Call& call) {
      call.object = q->user_prefix();
      if (q->user_total() < 1 || q->user_total() > 500) {
        return Invalid("a batch creates 1 to 500 users");
      }
      std::vector<std::string> names;
      for (int i = 1; i <= q->user_total(); ++i) {
        const std::string number = std::to_string(i);
        names.push_back(q->user_prefix() +
                        std::string(3 - std::min<size_t>(3, number.size()), '0') + number);
      }
      for (const auto& name : names) {
        if (Status s = CheckNewUser(name, q->user_type(), q->expire_time(), q->user_group());
            !s.ok()) {
          return s;
        }
      }
      state_.lastBatch = {"username,password,user_type,expire_time,user_group"};
      const std::string created = LocalTime(Now(), "%Y-%m-%d %H:%M:%S");
      for (const auto& name : names) {
        const std::string password = NewPassword();
        state_.users.push_back({name,
                                password,
                                q->user_type(),
                                q->expire_time(),
                                q->user_group(),
                                created,
                                std::nullopt,
                                {},
                                {}});
        state_.lastBatch.push_back(Csv(name) + "," + password + "," + q->user_type() + "," +
                                   Csv(q->expire_time()) + "," + Csv(q->user_group()));
      }
      return Status::OK;
    });
  }

  Status ExportRegularUserCreateFile(grpc::ServerContext* c, const manager::Empty*,
                                     WM::RegularUser::CreateBatchContentResponse* r) override {
    return Serve(c, "ExportRegularUserCreateFile", Rule::Privileged, [&](Call&) {
      if (state_.lastBatch.empty()) return Refused("no batch of users has been created yet");
      std::string content;
      for (const auto& line : state_.lastBatch) content += line + "\n";
      r->set_content(content);
      r->set_mime_type("text/csv");
      r->set_file_path("user_batch.csv");
      return Status::OK;
    });
  }

  Status DeleteRegularUser(grpc::ServerContext* c, const WM::RegularUser::Username* q,
                           manager::Empty*) override {
    return Serve(c, "DeleteRegularUser", Rule::Privileged, [&](Call& call) {
      call.object = q->username();
      if (FindUser(q->username()) == nullptr)
        return Missing("user " + q->username() + " not exist");
      std::erase_if(state_.users, [&](const User& u) { return u.username == q->username(); });
      return Status::OK;
    });
  }

  Status GetRegularUserList(grpc::ServerContext* c, const WM::RegularUser::ListFilterRequest* q,
                            WM::RegularUser::ListFilterResponse* r) override {
    return Serve(c, "GetRegularUserList", Rule::Privileged, [&](Call&) {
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
      std::vector<const User*> page;
      if (Status s = Page(q->page(), q->page_size(), matching, page); !s.ok()) return s;
      r->set_total(matching.size());
      r->set_page(q->page());
      r->set_page_size(q->page_size());
      r->mutable_base_info()->set_total_user(state_.users.size());
      r->mutable_base_info()->set_activated_user(active);
      r->mutable_base_info()->set_online_user(0);
      for (const User* u : page) {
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

  Status CreateRegularUserAccessControl(grpc::ServerContext* c,
                                        const WM::RegularUser::AccessControlRequest* q,
                                        manager::Empty*) override {
    return Serve(c, "CreateRegularUserAccessControl", Rule::Privileged, [&](Call& call) {
      call.object = q->username();
      User* user = FindUser(q->username());
      if (user == nullptr) return Missing("user " + q->username() + " not exist");
      if (!q->has_access_control()) return Invalid("the request carries no access control");
      if (Status s = CheckRule(q->access_control()); !s.ok()) return s;
      user->accessControl = q->access_control();
      return Status::OK;
    });
  }

  Status DeleteRegularUserAccessControl(grpc::ServerContext* c, const WM::RegularUser::Username* q,
                                        manager::Empty*) override {
    return Serve(c, "DeleteRegularUserAccessControl", Rule::Privileged, [&](Call& call) {
      call.object = q->username();
      User* user = FindUser(q->username());
      if (user == nullptr) return Missing("user " + q->username() + " not exist");
      if (!user->accessControl) return Missing("user " + q->username() + " has no access control");
      user->accessControl.reset();
      return Status::OK;
    });
  }

  Status RegularUserStaticInfo(grpc::ServerContext* c, const WM::RegularUser::Username* q,
                               WM::RegularUser::StaticInfoResponse* r) override {
    return Serve(c, "RegularUserStaticInfo", Rule::Privileged, [&](Call& call) {
      call.object = q->username();
      const User* user = FindUser(q->username());
      if (user == nullptr) return Missing("user " + q->username() + " not exist");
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

  // ---------------------------------------------------------------- user groups

  Status CheckGroupMembers(const google::protobuf::RepeatedPtrField<std::string>& networkGroups,
                           const google::protobuf::RepeatedPtrField<std::string>& users,
                           const AccessControl* rule) {
    for (const auto& id : networkGroups) {
      if (FindNetworkGroup(id) == nullptr) return Missing("network group " + id + " not exist");
    }
    for (const auto& name : users) {
      if (FindUser(name) == nullptr) return Missing("user " + name + " not exist");
    }
    if (rule == nullptr) return Invalid("the request carries no access control");
    return CheckRule(*rule);
  }

  void SetMembers(const std::string& group,
                  const google::protobuf::RepeatedPtrField<std::string>& users) {
    for (auto& u : state_.users) {
      if (Has(users, u.username)) {
        u.group = group;
      } else if (u.group == group) {
        u.group.clear();
      }
    }
  }

  Status CreateUserGroup(grpc::ServerContext* c, const WM::UserGroup::CreateRequest* q,
                         manager::Empty*) override {
    return Serve(c, "CreateUserGroup", Rule::Privileged, [&](Call& call) {
      call.object = q->group_name();
      if (!ValidName(q->group_name())) {
        return Invalid("invalid user group name '" + q->group_name() +
                       "': 2 to 64 characters, no blanks or commas");
      }
      if (FindUserGroup(q->group_name()) != nullptr) {
        return Taken("user group " + q->group_name() + " already exists");
      }
      if (Status s = CheckGroupMembers(q->network_groups(), q->group_users(),
                                       q->has_access_control() ? &q->access_control() : nullptr);
          !s.ok()) {
        return s;
      }
      state_.userGroups.push_back({q->group_name(),
                                   {q->network_groups().begin(), q->network_groups().end()},
                                   q->access_control()});
      SetMembers(q->group_name(), q->group_users());
      return Status::OK;
    });
  }

  Status DeleteUserGroup(grpc::ServerContext* c, const WM::UserGroup::GroupNameRequest* q,
                         manager::Empty*) override {
    return Serve(c, "DeleteUserGroup", Rule::Privileged, [&](Call& call) {
      call.object = q->group_name();
      if (FindUserGroup(q->group_name()) == nullptr) {
        return Missing("user group " + q->group_name() + " not exist");
      }
      SetMembers(q->group_name(), {});
      std::erase_if(state_.userGroups,
                    [&](const UserGroup& g) { return g.name == q->group_name(); });
      return Status::OK;
    });
  }

  Status UpdateUserGroup(grpc::ServerContext* c, const WM::UserGroup::UpdateRequest* q,
                         manager::Empty*) override {
    return Serve(c, "UpdateUserGroup", Rule::Privileged, [&](Call& call) {
      call.object = q->old_group_name();
      UserGroup* group = FindUserGroup(q->old_group_name());
      if (group == nullptr) return Missing("user group " + q->old_group_name() + " not exist");
      if (Status s = CheckGroupMembers(q->network_groups(), q->group_users(),
                                       q->has_access_control() ? &q->access_control() : nullptr);
          !s.ok()) {
        return s;
      }
      group->networkGroups.assign(q->network_groups().begin(), q->network_groups().end());
      group->accessControl = q->access_control();
      SetMembers(group->name, q->group_users());
      return Status::OK;
    });
  }

  Status GetUserGroupList(grpc::ServerContext* c, const WM::UserGroup::ListFilterRequest* q,
                          WM::UserGroup::ListFilterResponse* r) override {
    return Serve(c, "GetUserGroupList", Rule::Privileged, [&](Call&) {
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
      std::vector<const UserGroup*> page;
      if (Status s = Page(q->page(), q->page_size(), matching, page); !s.ok()) return s;
      r->set_total(matching.size());
      r->set_page(q->page());
      r->set_page_size(q->page_size());
      for (const UserGroup* g : page) {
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

  // ---------------------------------------------------------------- networks

  Status CheckRouted(const google::protobuf::RepeatedPtrField<std::string>& routed) {
    if (routed.empty()) return Invalid("a network needs at least one routed network");
    for (const auto& prefix : routed) {
      if (!ValidPrefix(prefix)) {
        return Invalid("invalid routed network '" + prefix +
                       "', use an address with its prefix length, such as 10.0.0.0/16");
      }
    }
    return Status::OK;
  }

  Status CheckNetworkName(const std::string& name, const Network* self) {
    if (name.empty() || name.size() > 64) return Invalid("a network name has 1 to 64 characters");
    for (const auto& n : state_.networks) {
      if (n.name == name && &n != self) return Taken("network " + name + " already exists");
    }
    return Status::OK;
  }

  static std::string Prop(const google::protobuf::RepeatedPtrField<std::string>& routed) {
    return std::all_of(routed.begin(), routed.end(), PrivatePrefix) ? "private" : "public";
  }

  Status GetEncryptionList(grpc::ServerContext* c, const manager::Empty*,
                           WM::Encryption::AlgorithmResponse* r) override {
    return Serve(c, "GetEncryptionList", Rule::Privileged, [&](Call&) {
      for (const auto& name : state_.encryption) r->add_algorithm(name);
      return Status::OK;
    });
  }

  Status CreateNetwork(grpc::ServerContext* c, const WM::Network::CreateRequest* q,
                       WM::Network::Id* r) override {
    return Serve(c, "CreateNetwork", Rule::Privileged, [&](Call& call) {
      call.object = q->network_name();
      if (Status s = CheckNetworkName(q->network_name(), nullptr); !s.ok()) return s;
      if (Status s = CheckRouted(q->routed_networks()); !s.ok()) return s;
      if (std::find(state_.encryption.begin(), state_.encryption.end(), q->encryption_algo()) ==
          state_.encryption.end()) {
        return Invalid("unknown encryption algorithm '" + q->encryption_algo() + "'");
      }
      if (!q->group_id().empty() && FindNetworkGroup(q->group_id()) == nullptr) {
        return Missing("network group " + q->group_id() + " not exist");
      }
      const std::string id = std::to_string(state_.nextNetwork++);
      state_.networks.push_back({id,
                                 q->network_name(),
                                 Prop(q->routed_networks()),
                                 {q->routed_networks().begin(), q->routed_networks().end()},
                                 q->encryption_algo(),
                                 q->group_id()});
      r->set_network_id(id);
      return Status::OK;
    });
  }

  Status DeleteNetwork(grpc::ServerContext* c, const WM::Network::Id* q, manager::Empty*) override {
    return Serve(c, "DeleteNetwork", Rule::Privileged, [&](Call& call) {
      call.object = q->network_id();
      if (FindNetwork(q->network_id()) == nullptr) {
        return Missing("network " + q->network_id() + " not exist");
      }
      for (const auto& node : state_.serviceNodes) {
        if (Has(node.config.joined_networks(), q->network_id())) {
          return Refused("network " + q->network_id() + " is still served by service node " +
                         node.config.service_name());
        }
      }
      std::erase_if(state_.networks, [&](const Network& n) { return n.id == q->network_id(); });
      return Status::OK;
    });
  }

  Status UpdateNetwork(grpc::ServerContext* c, const WM::Network::UpdateRequest* q,
                       manager::Empty*) override {
    return Serve(c, "UpdateNetwork", Rule::Privileged, [&](Call& call) {
      call.object = q->network_id();
      Network* network = FindNetwork(q->network_id());
      if (network == nullptr) return Missing("network " + q->network_id() + " not exist");
      if (!q->network_name().empty()) {
        if (Status s = CheckNetworkName(q->network_name(), network); !s.ok()) return s;
      }
      if (Status s = CheckRouted(q->routed_networks()); !s.ok()) return s;
      if (!q->encryption_algo().empty() &&
          std::find(state_.encryption.begin(), state_.encryption.end(), q->encryption_algo()) ==
              state_.encryption.end()) {
        return Invalid("unknown encryption algorithm '" + q->encryption_algo() + "'");
      }
      if (!q->group_id().empty() && FindNetworkGroup(q->group_id()) == nullptr) {
        return Missing("network group " + q->group_id() + " not exist");
      }
      if (!q->network_name().empty()) network->name = q->network_name();
      network->routed.assign(q->routed_networks().begin(), q->routed_networks().end());
      network->prop = Prop(q->routed_networks());
      if (!q->encryption_algo().empty()) network->encryption = q->encryption_algo();
      if (!q->group_id().empty()) network->groupId = q->group_id();
      return Status::OK;
    });
  }

  Status GetNetworkList(grpc::ServerContext* c, const WM::Network::ListFilterRequest* q,
                        WM::Network::ListFilterResponse* r) override {
    return Serve(c, "GetNetworkList", Rule::Privileged, [&](Call&) {
      const std::string prop = Trim(q->network_prop());
      std::vector<const Network*> matching;
      for (const auto& n : state_.networks) {
        if (!Contains(n.name, q->filter_name())) continue;
        if (!q->network_groups().empty() && !Has(q->network_groups(), n.groupId)) continue;
        if (!prop.empty() && n.prop != prop) continue;
        matching.push_back(&n);
      }
      std::vector<const Network*> page;
      if (Status s = Page(q->page(), q->page_size(), matching, page); !s.ok()) return s;
      r->set_total(matching.size());
      r->set_page(q->page());
      r->set_page_size(q->page_size());
      for (const Network* n : page) {
        auto* d = r->add_data();
        d->set_network_id(n->id);
        d->set_network_name(n->name);
        d->set_network_prop(n->prop);
        if (const NetworkGroup* g = FindNetworkGroup(n->groupId)) d->set_network_group(g->name);
        std::uint32_t available = 0, total = 0;
        for (const auto& node : state_.serviceNodes) {
          if (!Has(node.config.joined_networks(), n->id)) continue;
          ++total;
          if (node.status == "online") ++available;
        }
        d->set_avail_service_num(available);
        d->set_total_service_num(total);
        for (const auto& prefix : n->routed) d->add_routed_networks(prefix);
        d->set_encryption_algo(n->encryption);
        d->set_group_id(n->groupId);
      }
      for (const auto& g : state_.networkGroups) {
        AddChoice(r->mutable_filter_network_groups(), g.id, g.name);
      }
      return Status::OK;
    });
  }

  // ---------------------------------------------------------------- network groups

  Status CheckNetworkGroupName(const std::string& name, const NetworkGroup* self) {
    if (name.empty() || name.size() > 64) {
      return Invalid("a network group name has 1 to 64 characters");
    }
    for (const auto& g : state_.networkGroups) {
      if (g.name == name && &g != self) return Taken("network group " + name + " already exists");
    }
    return Status::OK;
  }

  Status CheckNetworks(const google::protobuf::RepeatedPtrField<std::string>& ids) {
    for (const auto& id : ids) {
      if (FindNetwork(id) == nullptr) return Missing("network " + id + " not exist");
    }
    return Status::OK;
  }

  Status CreateNetworkGroup(grpc::ServerContext* c, const WM::NetworkGroup::CreateRequest* q,
                            WM::NetworkGroup::GroupId* r) override {
    return Serve(c, "CreateNetworkGroup", Rule::Privileged, [&](Call& call) {
      call.object = q->group_name();
      if (Status s = CheckNetworkGroupName(q->group_name(), nullptr); !s.ok()) return s;
      if (Status s = CheckNetworks(q->networks()); !s.ok()) return s;
      const std::string id = std::to_string(state_.nextNetworkGroup++);
      state_.networkGroups.push_back({id, q->group_name()});
      for (auto& n : state_.networks) {
        if (Has(q->networks(), n.id)) n.groupId = id;
      }
      r->set_group_id(id);
      return Status::OK;
    });
  }

  Status DeleteNetworkGroup(grpc::ServerContext* c, const WM::NetworkGroup::GroupId* q,
                            manager::Empty*) override {
    return Serve(c, "DeleteNetworkGroup", Rule::Privileged, [&](Call& call) {
      call.object = q->group_id();
      if (FindNetworkGroup(q->group_id()) == nullptr) {
        return Missing("network group " + q->group_id() + " not exist");
      }
      for (auto& n : state_.networks) {
        if (n.groupId == q->group_id()) n.groupId.clear();
      }
      for (auto& g : state_.userGroups) std::erase(g.networkGroups, q->group_id());
      std::erase_if(state_.networkGroups,
                    [&](const NetworkGroup& g) { return g.id == q->group_id(); });
      return Status::OK;
    });
  }

  // An empty name or network list leaves that part of the group as it is.
  Status UpdateNetworkGroup(grpc::ServerContext* c, const WM::NetworkGroup::UpdateRequest* q,
                            manager::Empty*) override {
    return Serve(c, "UpdateNetworkGroup", Rule::Privileged, [&](Call& call) {
      call.object = q->group_id();
      NetworkGroup* group = FindNetworkGroup(q->group_id());
      if (group == nullptr) return Missing("network group " + q->group_id() + " not exist");
      if (!q->group_name().empty()) {
        if (Status s = CheckNetworkGroupName(q->group_name(), group); !s.ok()) return s;
      }
      if (Status s = CheckNetworks(q->networks()); !s.ok()) return s;
      if (!q->group_name().empty()) group->name = q->group_name();
      if (!q->networks().empty()) {
        for (auto& n : state_.networks) {
          if (Has(q->networks(), n.id)) {
            n.groupId = group->id;
          } else if (n.groupId == group->id) {
            n.groupId.clear();
          }
        }
      }
      return Status::OK;
    });
  }

  Status GetNetworkGroupList(grpc::ServerContext* c, const WM::NetworkGroup::ListFilterRequest* q,
                             WM::NetworkGroup::ListFilterResponse* r) override {
    return Serve(c, "GetNetworkGroupList", Rule::Privileged, [&](Call&) {
      std::vector<const NetworkGroup*> matching;
      for (const auto& g : state_.networkGroups) {
        if (!Contains(g.name, q->filter_name())) continue;
        if (!q->networks().empty() &&
            std::none_of(state_.networks.begin(), state_.networks.end(), [&](const Network& n) {
              return n.groupId == g.id && Has(q->networks(), n.id);
            })) {
          continue;
        }
        matching.push_back(&g);
      }
      std::vector<const NetworkGroup*> page;
      if (Status s = Page(q->page(), q->page_size(), matching, page); !s.ok()) return s;
      r->set_total(matching.size());
      r->set_page(q->page());
      r->set_page_size(q->page_size());
      for (const NetworkGroup* g : page) {
        auto* d = r->add_data();
        d->set_group_id(g->id);
        d->set_group_name(g->name);
        for (const auto& n : state_.networks) {
          if (n.groupId != g->id) continue;
          auto* network = d->add_networks();
          network->set_network_id(n.id);
          network->set_network_name(n.name);
        }
      }
      for (const auto& n : state_.networks) AddChoice(r->mutable_filter_networks(), n.id, n.name);
      return Status::OK;
    });
  }

  // ---------------------------------------------------------------- service nodes

  WM::CommonData::ServiceNodeConfig Config(const ServiceNode& node) {
    WM::CommonData::ServiceNodeConfig config = node.config;
    config.clear_routed_networks();
    for (const auto& id : config.joined_networks()) {
      if (const Network* n = FindNetwork(id)) {
        for (const auto& prefix : n->routed) config.add_routed_networks(prefix);
      }
    }
    return config;
  }

  Status GetServiceNodeList(grpc::ServerContext* c, const WM::ServiceNode::ListFilterRequest* q,
                            WM::ServiceNode::ListFilterResponse* r) override {
    return Serve(c, "GetServiceNodeList", Rule::Any, [&](Call&) {
      const auto statuses = Words(q->node_status());
      std::vector<const ServiceNode*> matching;
      for (const auto& n : state_.serviceNodes) {
        if (!Contains(n.config.service_name(), q->filter_name())) continue;
        if (statuses && !statuses->contains(n.status)) continue;
        if (!q->joined_networks().empty() &&
            std::none_of(n.config.joined_networks().begin(), n.config.joined_networks().end(),
                         [&](const std::string& id) { return Has(q->joined_networks(), id); })) {
          continue;
        }
        matching.push_back(&n);
      }
      std::vector<const ServiceNode*> page;
      if (Status s = Page(q->page(), q->page_size(), matching, page); !s.ok()) return s;
      r->set_total(matching.size());
      r->set_page(q->page());
      r->set_page_size(q->page_size());
      for (const ServiceNode* n : page) {
        auto* d = r->add_data();
        d->set_id(n->id);
        d->set_node_status(n->status);
        d->set_error_status(!n->errors.empty());
        d->set_version_update(!n->currentVersion.empty() && n->currentVersion != n->latestVersion);
        d->set_turn(n->status == "online");
        *d->mutable_config() = Config(*n);
        if (!n->id.empty()) *d->mutable_system_status() = n->system;
      }
      for (const auto& n : state_.networks) AddChoice(r->mutable_filter_networks(), n.id, n.name);
      for (const char* s : {"online", "offline", "abnormal", "inactive"}) {
        AddChoice(r->mutable_filter_status(), s, s);
      }
      return Status::OK;
    });
  }

  Status UpdateServiceNode(grpc::ServerContext* c, const WM::ServiceNode::UpdateRequest* q,
                           manager::Empty*) override {
    return Serve(c, "UpdateServiceNode", Rule::Any, [&](Call& call) {
      call.object = q->servicenode_id();
      ServiceNode* node = FindNode(q->servicenode_id());
      if (node == nullptr) return NoNode(q->servicenode_id());
      if (q->service_name().empty() || q->service_name().size() > 64) {
        return Invalid("a service node name has 1 to 64 characters");
      }
      unsigned char address[16];
      if (inet_pton(AF_INET, q->service_address().c_str(), address) != 1 &&
          inet_pton(AF_INET6, q->service_address().c_str(), address) != 1) {
        return Invalid("invalid IP address '" + q->service_address() + "'");
      }
      if (q->port_range_start() < 1 || q->port_range_end() > 65535 ||
          q->port_range_start() > q->port_range_end()) {
        return Invalid("invalid port range " + std::to_string(q->port_range_start()) + "-" +
                       std::to_string(q->port_range_end()) +
                       ": ports are 1 to 65535, the start not above the end");
      }
      if (Status s = CheckNetworks(q->joined_networks()); !s.ok()) return s;
      node->config.set_service_name(q->service_name());
      node->config.set_service_address(q->service_address());
      node->config.set_port_range_start(q->port_range_start());
      node->config.set_port_range_end(q->port_range_end());
      node->config.set_port_auto_change(q->port_auto_change());
      node->config.mutable_joined_networks()->CopyFrom(q->joined_networks());
      return Status::OK;
    });
  }

  Status GetServiceNodeInfoByID(grpc::ServerContext* c, const WM::ServiceNode::ID* q,
                                WM::ServiceNode::InfoResponse* r) override {
    return Serve(c, "GetServiceNodeInfoByID", Rule::Any, [&](Call& call) {
      call.object = q->servicenode_id();
      const ServiceNode* node = FindNode(q->servicenode_id());
      if (node == nullptr) return NoNode(q->servicenode_id());
      r->set_id(node->id);
      r->set_status(node->status);
      if (node->status == "abnormal")
        r->set_abnormal_info(node->errors.substr(0, node->errors.find('\n')));
      *r->mutable_config() = Config(*node);
      *r->mutable_system_status() = node->system;
      return Status::OK;
    });
  }

  Status Toggle(Call& call, const std::string& code, bool on) {
    call.object = code;
    ServiceNode* node = FindNode(code);
    if (node == nullptr) return NoNode(code);
    const bool isOn = node->status == "online" || node->status == "abnormal";
    if (isOn == on) {
      return Refused("service node " + node->config.service_name() + " is already " +
                     (on ? "online" : "offline"));
    }
    node->status = on ? (node->errors.empty() ? "online" : "abnormal") : "offline";
    return Status::OK;
  }

  Status BringServiceNodeOnline(grpc::ServerContext* c, const WM::ServiceNode::ID* q,
                                manager::Empty*) override {
    return Serve(c, "BringServiceNodeOnline", Rule::Any,
                 [&](Call& call) { return Toggle(call, q->servicenode_id(), true); });
  }

  Status SetServiceNodeOffline(grpc::ServerContext* c, const WM::ServiceNode::ID* q,
                               manager::Empty*) override {
    return Serve(c, "SetServiceNodeOffline", Rule::Any,
                 [&](Call& call) { return Toggle(call, q->servicenode_id(), false); });
  }

  Status GetServiceNodeErrInfo(grpc::ServerContext* c, const WM::ServiceNode::ID* q,
                               WM::ServiceNode::ErrorInfoResponse* r) override {
    return Serve(c, "GetServiceNodeErrInfo", Rule::Any, [&](Call& call) {
      call.object = q->servicenode_id();
      const ServiceNode* node = FindNode(q->servicenode_id());
      if (node == nullptr) return NoNode(q->servicenode_id());
      r->set_info(node->errors);
      return Status::OK;
    });
  }

  Status ClearServiceNodeErrors(grpc::ServerContext* c, const WM::ServiceNode::ID* q,
                                manager::Empty*) override {
    return Serve(c, "ClearServiceNodeErrors", Rule::Any, [&](Call& call) {
      call.object = q->servicenode_id();
      ServiceNode* node = FindNode(q->servicenode_id());
      if (node == nullptr) return NoNode(q->servicenode_id());
      node->errors.clear();
      if (node->status == "abnormal") node->status = "online";
      return Status::OK;
    });
  }

  Status GetServiceNodeVersionInfo(grpc::ServerContext* c, const WM::ServiceNode::ID* q,
                                   manager::Common::Version::UpdateResponse* r) override {
    return Serve(c, "GetServiceNodeVersionInfo", Rule::Any, [&](Call& call) {
      call.object = q->servicenode_id();
      const ServiceNode* node = FindNode(q->servicenode_id());
      if (node == nullptr) return NoNode(q->servicenode_id());
      r->set_current_version(node->currentVersion);
      r->set_latest_version(node->latestVersion);
      if (node->currentVersion != node->latestVersion) {
        r->set_need_update(true);
        r->add_features("faster handshakes");
        r->add_features("per-network traffic statistics");
        auto* step = r->add_steps();
        step->set_title("Download");
        step->set_content("Fetch the new release on the node");
        step->set_bash("curl -fsSLO https://updates.sandbox.local/node-" + node->latestVersion +
                       ".tar.gz");
        step = r->add_steps();
        step->set_title("Install");
        step->set_content("Unpack it and restart the node service");
        step->set_bash("tar -xzf node-" + node->latestVersion +
                       ".tar.gz && systemctl restart node");
        r->add_notices("The node drops its connections for a few seconds while it restarts.");
      }
      return Status::OK;
    });
  }

  // ---------------------------------------------------------------- audit

  // The time window of a request, in Unix seconds.
  static Status Window(const WM::Audit::TimeRangeRequest& range, std::int64_t& from,
                       std::int64_t& to) {
    const std::int64_t now = Now();
    to = now;
    const std::string& type = range.type();
    if (type.empty() || type == "threeDay") {
      from = now - 3 * 86400;
    } else if (type == "oneWeek") {
      from = now - 7 * 86400;
    } else if (type == "oneMonth") {
      from = now - 30 * 86400;
    } else if (type == "selfDefine") {
      if (range.range_size() != 2 || range.range(0) > range.range(1)) {
        return Invalid("selfDefine needs a start and an end time, the start not after the end");
      }
      // Timestamps up to the end of the year 9999 either way, at most a year apart.
      constexpr std::int64_t kLimit = 253402300799;
      from = range.range(0);
      to = range.range(1);
      if (from < -kLimit || to > kLimit) return Invalid("time range out of bounds");
      if (to - from > 366 * 86400) return Invalid("a time range spans at most a year");
    } else {
      return Invalid("unknown time span '" + type + "'");
    }
    return Status::OK;
  }

  std::vector<const AuditRecord*> InWindow(std::int64_t from, std::int64_t to) const {
    std::vector<const AuditRecord*> out;
    for (const auto& r : state_.audit) {
      if (r.time >= from && r.time <= to) out.push_back(&r);
    }
    return out;
  }

  template <typename Reply, typename Fill>
  Status Statistics(grpc::ServerContext* c, const char* method,
                    const WM::Audit::TimeRangeRequest* q, Reply* r, Fill fill) {
    return Serve(c, method, Rule::Any, [&](Call&) {
      std::int64_t from = 0, to = 0;
      if (Status s = Window(*q, from, to); !s.ok()) return s;
      fill(InWindow(from, to), from, to, *r);
      return Status::OK;
    });
  }

  static float Share(size_t part, size_t whole) {
    return whole == 0 ? 0.0f : static_cast<float>(part) / static_cast<float>(whole);
  }

  Status AuditGetEventNum(grpc::ServerContext* c, const WM::Audit::TimeRangeRequest* q,
                          WM::Audit::EventCountResponse* r) override {
    return Statistics(c, "AuditGetEventNum", q, r, [](const auto& records, auto, auto, auto& out) {
      out.set_event_num(records.size());
      out.set_alarm_event_num(std::count_if(records.begin(), records.end(),
                                            [](const AuditRecord* a) { return Alarm(*a); }));
    });
  }

  Status AuditGetEventTrend(grpc::ServerContext* c, const WM::Audit::TimeRangeRequest* q,
                            WM::Audit::TrendsResponse* r) override {
    return Statistics(c, "AuditGetEventTrend", q, r,
                      [](const auto& records, std::int64_t from, std::int64_t to, auto& out) {
                        std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> days;
                        for (std::int64_t t = from; t <= to + 86399; t += 86400) {
                          const std::string day = LocalTime(std::min(t, to), "%Y-%m-%d");
                          days[day];
                        }
                        for (const AuditRecord* a : records) {
                          auto& counts = days[LocalTime(a->time, "%Y-%m-%d")];
                          ++counts.first;
                          if (Alarm(*a)) ++counts.second;
                        }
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

  Status AuditGetReportTimeTrend(grpc::ServerContext* c, const WM::Audit::TimeRangeRequest* q,
                                 WM::Audit::TrendsResponse* r) override {
    return Statistics(c, "AuditGetReportTimeTrend", q, r,
                      [](const auto& records, auto, auto, auto& out) {
                        std::uint64_t all[24] = {}, alarm[24] = {};
                        for (const AuditRecord* a : records) {
                          const int hour = std::stoi(LocalTime(a->time, "%H"));
                          ++all[hour];
                          if (Alarm(*a)) ++alarm[hour];
                        }
                        for (int h = 0; h < 24; ++h) {
                          char label[8];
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

  Status AuditGetRiskLevelDistribution(grpc::ServerContext* c, const WM::Audit::TimeRangeRequest* q,
                                       WM::Audit::RiskLevelDistributionsResponse* r) override {
    return Statistics(c, "AuditGetRiskLevelDistribution", q, r,
                      [](const auto& records, auto, auto, auto& out) {
                        std::map<std::string, size_t> n;
                        for (const AuditRecord* a : records) ++n[a->riskLevel];
                        out.set_high(Share(n["high"], records.size()));
                        out.set_mid(Share(n["mid"], records.size()));
                        out.set_low(Share(n["low"], records.size()));
                        out.set_normal(Share(n["normal"], records.size()));
                      });
  }

  Status AuditGetEventDistribution(grpc::ServerContext* c, const WM::Audit::TimeRangeRequest* q,
                                   WM::Audit::EventDistributionsResponse* r) override {
    return Statistics(c, "AuditGetEventDistribution", q, r,
                      [](const auto& records, auto, auto, auto& out) {
                        auto fill = [&](bool alarmsOnly, auto* d) {
                          std::map<std::string, size_t> n;
                          size_t total = 0;
                          for (const AuditRecord* a : records) {
                            if (alarmsOnly && !Alarm(*a)) continue;
                            ++n[a->eventType];
                            ++total;
                          }
                          d->set_authentication(Share(n["authentication"], total));
                          d->set_network_management(Share(n["networkManagement"], total));
                          d->set_user_management(Share(n["userManagement"], total));
                          d->set_service_management(Share(n["serviceManagement"], total));
                          d->set_config_management(Share(n["configManagement"], total));
                          d->set_service_access(Share(n["serviceAccess"], total));
                        };
                        fill(false, out.mutable_all());
                        fill(true, out.mutable_alarm());
                      });
  }

  Status AuditGetUserDistribution(grpc::ServerContext* c, const WM::Audit::TimeRangeRequest* q,
                                  WM::Audit::UserDistributionsResponse* r) override {
    return Statistics(c, "AuditGetUserDistribution", q, r,
                      [](const auto& records, auto, auto, auto& out) {
                        auto fill = [&](bool alarmsOnly, auto* d) {
                          std::map<std::string, size_t> n;
                          size_t total = 0;
                          for (const AuditRecord* a : records) {
                            if (alarmsOnly && !Alarm(*a)) continue;
                            ++n[a->userType];
                            ++total;
                          }
                          d->set_network_admin(Share(n["networkAdmin"], total));
                          d->set_service_admin(Share(n["serviceAdmin"], total));
                          d->set_regular_user(Share(n["regularUser"], total));
                          d->set_short_term_user(Share(n["shortTermUser"], total));
                          d->set_system(Share(n[""], total));
                        };
                        fill(false, out.mutable_all());
                        fill(true, out.mutable_alarm());
                      });
  }

  Status AuditGetTopUser(grpc::ServerContext* c, const WM::Audit::TimeRangeRequest* q,
                         WM::Audit::UserAlarmTopsResponse* r) override {
    return Statistics(c, "AuditGetTopUser", q, r, [](const auto& records, auto, auto, auto& out) {
      std::map<std::string, std::uint64_t> counts;
      for (const AuditRecord* a : records) {
        if (!a->username.empty()) ++counts[a->username];
      }
      std::vector<std::pair<std::string, std::uint64_t>> ranking(counts.begin(), counts.end());
      std::stable_sort(ranking.begin(), ranking.end(),
                       [](const auto& a, const auto& b) { return a.second > b.second; });
      if (ranking.size() > 10) ranking.resize(10);
      for (const auto& [name, value] : ranking) {
        auto* entry = out.add_data();
        entry->set_audit_name(name);
        entry->set_value(value);
      }
    });
  }

  Status AuditGetTemplateList(grpc::ServerContext* c, const manager::Empty*,
                              WM::Audit::TemplateListResponse* r) override {
    return Serve(c, "AuditGetTemplateList", Rule::Any, [&](Call&) {
      for (const auto& t : state_.templates) *r->add_templates() = t.data;
      return Status::OK;
    });
  }

  // The records a log query selects, newest first.
  Status Select(const WM::Audit::ListFilterRequest& q, std::vector<const AuditRecord*>& out) {
    std::int64_t from = 0, to = 0;
    if (Status s = Window(q.time_range(), from, to); !s.ok()) return s;
    const auto userTypes = Words(q.user_types());
    const auto eventTypes = Words(q.event_types());
    const auto riskLevels = Words(q.risk_levels());
    for (auto it = state_.audit.rbegin(); it != state_.audit.rend(); ++it) {
      const AuditRecord& a = *it;
      if (a.time < from || a.time > to) continue;
      if (!q.username().empty() && a.username != q.username()) continue;
      if (!q.device().empty() && a.device != q.device()) continue;
      if (userTypes && !userTypes->contains(a.userType)) continue;
      if (eventTypes && !eventTypes->contains(a.eventType)) continue;
      if (riskLevels && !riskLevels->contains(a.riskLevel)) continue;
      out.push_back(&a);
    }
    return Status::OK;
  }

  static void Fill(const AuditRecord& a, WM::Audit::LogData& d) {
    d.set_id(std::to_string(a.id));
    d.set_username(a.username);
    d.set_operation(a.operation);
    d.set_object(a.object);
    d.set_device(a.device);
    if (!a.userType.empty()) d.add_user_types(a.userType);
    d.add_event_types(a.eventType);
    d.add_risk_levels(a.riskLevel);
    d.set_operation_result(a.ok ? "success" : "failure");
    d.set_overview(a.overview);
    d.set_detail(a.detail);
    d.set_log_time(LocalTime(a.time, "%Y-%m-%d %H:%M:%S"));
  }

  Status AuditGetLogList(grpc::ServerContext* c, const WM::Audit::ListFilterRequest* q,
                         WM::Audit::ListFilterResponse* r) override {
    return Serve(c, "AuditGetLogList", Rule::Any, [&](Call&) {
      std::vector<const AuditRecord*> matching, page;
      if (Status s = Select(*q, matching); !s.ok()) return s;
      if (Status s = Page(q->page(), q->page_size(), matching, page); !s.ok()) return s;
      r->set_total(matching.size());
      r->set_page(q->page());
      r->set_page_size(q->page_size());
      for (const AuditRecord* a : page) Fill(*a, *r->add_logs());
      return Status::OK;
    });
  }

  // The export holds every record the filters select, whatever the page.
  Status AuditExport(grpc::ServerContext* c, const WM::Audit::ListFilterRequest* q,
                     WM::Audit::ExportFileResponse* r) override {
    return Serve(c, "AuditExport", Rule::Any, [&](Call&) {
      std::vector<const AuditRecord*> matching;
      if (Status s = Select(*q, matching); !s.ok()) return s;
      std::string content =
          "log_time,username,user_type,operation,object,device,event_type,risk_level,result,"
          "overview\n";
      for (const AuditRecord* a : matching) {
        content += LocalTime(a->time, "%Y-%m-%d %H:%M:%S") + "," + Csv(a->username) + "," +
                   a->userType + "," + Csv(a->operation) + "," + Csv(a->object) + "," +
                   Csv(a->device) + "," + a->eventType + "," + a->riskLevel + "," +
                   (a->ok ? "success" : "failure") + "," + Csv(a->overview) + "\n";
      }
      r->set_content(content);
      r->set_mime_type("text/csv");
      r->set_file_path("audit_log.csv");
      return Status::OK;
    });
  }

  Status CheckTemplate(const WM::Audit::TemplateData& t, const Template* self) {
    if (t.audit_name().empty() || t.audit_name().size() > 64) {
      return Invalid("a template name has 1 to 64 characters");
    }
    if (const Template* other = TemplateNamed(t.audit_name()); other != nullptr && other != self) {
      return Taken("template name " + t.audit_name() + " already exists");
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
    const struct {
      const google::protobuf::RepeatedPtrField<std::string>& list;
      const std::set<std::string>& words;
      const char* what;
    } lists[] = {{t.user_types(), userTypes, "user type"},
                 {t.event_types(), eventTypes, "event type"},
                 {t.risk_levels(), riskLevels, "risk level"}};
    for (const auto& l : lists) {
      for (const auto& item : l.list) {
        if (!l.words.contains(Trim(item))) {
          return Invalid(std::string("unknown ") + l.what + " '" + item + "'");
        }
      }
    }
    std::int64_t from = 0, to = 0;
    return Window(t.time_range(), from, to);
  }

  Status AuditCheckTemplateName(grpc::ServerContext* c, const WM::Audit::TemplateName* q,
                                manager::Empty*) override {
    return Serve(c, "AuditCheckTemplateName", Rule::Any, [&](Call& call) {
      call.object = q->name();
      if (q->name().empty()) return Invalid("a template name cannot be empty");
      if (TemplateNamed(q->name()) != nullptr) {
        return Taken("template name " + q->name() + " already exists");
      }
      return Status::OK;
    });
  }

  Status AuditCreateTemplate(grpc::ServerContext* c, const WM::Audit::TemplateData* q,
                             manager::Empty*) override {
    return Serve(c, "AuditCreateTemplate", Rule::Any, [&](Call& call) {
      call.object = q->audit_name();
      if (Status s = CheckTemplate(*q, nullptr); !s.ok()) return s;
      Template t;
      t.data = *q;
      t.data.set_audit_id(std::to_string(state_.nextTemplate++));
      t.data.set_audit_type("selfDefine");
      if (t.data.time_range().type().empty()) t.data.mutable_time_range()->set_type("threeDay");
      state_.templates.push_back(std::move(t));
      return Status::OK;
    });
  }

  Status AuditUpdateTemplate(grpc::ServerContext* c, const WM::Audit::TemplateData* q,
                             manager::Empty*) override {
    return Serve(c, "AuditUpdateTemplate", Rule::Any, [&](Call& call) {
      call.object = q->audit_id();
      Template* t = FindTemplate(q->audit_id());
      if (t == nullptr) return Missing("template " + q->audit_id() + " not exist");
      if (t->system) {
        return Refuse(StatusCode::PERMISSION_DENIED,
                      "system default template " + q->audit_id() + " cannot be changed");
      }
      if (Status s = CheckTemplate(*q, t); !s.ok()) return s;
      t->data = *q;
      t->data.set_audit_type("selfDefine");
      if (t->data.time_range().type().empty()) t->data.mutable_time_range()->set_type("threeDay");
      return Status::OK;
    });
  }

  Status AuditDeleteTemplate(grpc::ServerContext* c, const WM::Audit::TemplateName* q,
                             manager::Empty*) override {
    return Serve(c, "AuditDeleteTemplate", Rule::Any, [&](Call& call) {
      call.object = q->id();
      const Template* t = FindTemplate(q->id());
      if (t == nullptr) return Missing("template " + q->id() + " not exist");
      if (t->system) {
        return Refuse(StatusCode::PERMISSION_DENIED,
                      "system default template " + q->id() + " cannot be deleted");
      }
      std::erase_if(state_.templates,
                    [&](const Template& x) { return x.data.audit_id() == q->id(); });
      return Status::OK;
    });
  }

 private:
  Options options_;
  mutable std::mutex mu_;
  State state_;
  std::mt19937_64 random_;
  std::map<std::string, std::string> pendingMfa_;    // admin name -> code
  std::map<std::string, std::string> pendingEmail_;  // address -> code
};

// ------------------------------------------------------------------------------------------------

Sandbox::Sandbox(Options options, State initial)
    : service_(std::make_unique<Service>(options, std::move(initial))), address_(options.address) {}

Sandbox::~Sandbox() { Stop(); }

std::optional<std::string> Sandbox::Start() {
  grpc::ServerBuilder builder;
  // Without SO_REUSEPORT a second server on the port fails to start instead of sharing the calls.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  builder.AddListeningPort(address_, grpc::InsecureServerCredentials());
  builder.RegisterService(service_.get());
  server_ = builder.BuildAndStart();
  if (server_ == nullptr) return "cannot listen on " + address_;
  return std::nullopt;
}

void Sandbox::Stop() {
  if (server_ == nullptr) return;
  server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1));
  server_->Wait();
  server_.reset();
}

State Sandbox::Snapshot() const { return service_->Snapshot(); }

}  // namespace sandbox
