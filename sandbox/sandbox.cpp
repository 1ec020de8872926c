#include "sandbox/sandbox.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>

#include "sandbox/service.h"

namespace sandbox {

namespace {

constexpr size_t kAuditLimit = 20000;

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

// The errorMsg of a refusal, for the log and the audit record.
std::string Reason(const Status& status) {
  const auto body = nlohmann::json::parse(status.error_message(), nullptr, false);
  if (body.is_object() && body.contains("errorMsg") && body["errorMsg"].is_string()) {
    return body["errorMsg"];
  }
  return status.error_message();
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

}  // namespace

// ------------------------------------------------------------------------------------------------

Status Sandbox::Service::Authenticate(grpc::ServerContext* context, Rule rule, Call& call) {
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

void Sandbox::Service::Record(const Call& call, const Status& status) {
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

void Sandbox::Service::Log(const std::string& line) {
  if (options_.log) options_.log(line);
}

std::string Sandbox::Service::NewCode() {
  if (!options_.fixedCode.empty()) return options_.fixedCode;
  return std::to_string(std::uniform_int_distribution<int>(100000, 999999)(random_));
}

std::string Sandbox::Service::NewToken(const char* kind) {
  static const char digits[] = "0123456789abcdef";
  std::string token = std::string("sbx-") + kind + "-";
  for (int i = 0; i < 32; ++i) token += digits[random_() % 16];
  return token;
}

std::string Sandbox::Service::NewPassword() {
  static const char chars[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string password;
  for (int i = 0; i < 10; ++i) password += chars[random_() % (sizeof chars - 1)];
  return password;
}

Admin* Sandbox::Service::FindAdmin(const std::string& name) {
  for (auto& a : state_.admins) {
    if (a.username == name) return &a;
  }
  return nullptr;
}

Admin* Sandbox::Service::AdminByEmail(const std::string& email) {
  for (auto& a : state_.admins) {
    if (!email.empty() && a.email == email) return &a;
  }
  return nullptr;
}

User* Sandbox::Service::FindUser(const std::string& name) {
  for (auto& u : state_.users) {
    if (u.username == name) return &u;
  }
  return nullptr;
}

UserGroup* Sandbox::Service::FindUserGroup(const std::string& name) {
  for (auto& g : state_.userGroups) {
    if (g.name == name) return &g;
  }
  return nullptr;
}

Network* Sandbox::Service::FindNetwork(const std::string& id) {
  for (auto& n : state_.networks) {
    if (n.id == id) return &n;
  }
  return nullptr;
}

NetworkGroup* Sandbox::Service::FindNetworkGroup(const std::string& id) {
  for (auto& g : state_.networkGroups) {
    if (g.id == id) return &g;
  }
  return nullptr;
}

ServiceNode* Sandbox::Service::FindNode(const std::string& code) {
  for (auto& n : state_.serviceNodes) {
    if (!code.empty() && n.id == code) return &n;
  }
  return nullptr;
}

Template* Sandbox::Service::FindTemplate(const std::string& id) {
  for (auto& t : state_.templates) {
    if (t.data.audit_id() == id) return &t;
  }
  return nullptr;
}

Template* Sandbox::Service::TemplateNamed(const std::string& name) {
  for (auto& t : state_.templates) {
    if (t.data.audit_name() == name) return &t;
  }
  return nullptr;
}

Status Sandbox::Service::NoNode(const std::string& code) {
  return Missing("service node with activation code '" + code + "' not exist");
}

std::string Sandbox::Service::UserStatus(const User& u) const {
  if (u.userType == "shortTerm" && !u.expireTime.empty() &&
      u.expireTime < LocalTime(Now(), "%Y-%m-%d")) {
    return "expired";
  }
  return "active";
}

// ------------------------------------------------------------------------------------------------

Sandbox::Sandbox(Options options, State initial)
    : service_(std::make_unique<Service>(options, std::move(initial))), address_(options.address) {}

Sandbox::~Sandbox() { Stop(); }

redidore::MaybeError Sandbox::Start() {
  grpc::ServerBuilder builder;
  // Without SO_REUSEPORT a second server on the port fails to start instead of sharing the calls.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  builder.AddListeningPort(address_, grpc::InsecureServerCredentials());
  builder.RegisterService(service_.get());
  server_ = builder.BuildAndStart();
  if (server_ == nullptr) return redidore::Fail("cannot listen on " + address_);
  return {};
}

void Sandbox::Stop() {
  if (server_ == nullptr) return;
  server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1));
  server_->Wait();
  server_.reset();
}

State Sandbox::Snapshot() const { return service_->Snapshot(); }

}  // namespace sandbox
