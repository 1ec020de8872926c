#pragma once

// The sandbox's service: every call of manager.KelvManager over one State. Calls that change
// nothing run side by side under a shared lock, a change runs alone; the audit history has a lock
// of its own, so that recording a call waits only for the other records. With a state database,
// a call's transaction is written after the call has let the state go (see CommitQueue), and its
// reply waits for it. The handlers live in one file per group of commands; serving, checking the
// caller, recording the call and writing what it changed are in core.cpp.

#include <grpcpp/grpcpp.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "proto/manager/manager.grpc.pb.h"
#include "sandbox/audit_history.h"
#include "sandbox/commit_queue.h"
#include "sandbox/listing.h"
#include "sandbox/open_calls.h"
#include "sandbox/options.h"
#include "sandbox/rules.h"
#include "sandbox/state.h"
#include "sandbox/state_db.h"
#include "utils/clock.h"

namespace sandbox {

using redidore::LocalTime;
using redidore::UnixNow;

// A secret, or the refusal of the call that needed it when none could be drawn.
using Secret = redidore::Result<std::string, Status>;

class Service final : public manager::KelvManager::Service {
 public:
  // With a state store, `state` is the state it holds.
  Service(Options options, State state)
      : options_(std::move(options)),
        state_(std::move(state)),
        history_({options_.audit.records, options_.audit.bytes, options_.audit.anonymous}) {
    history_.Assign(std::move(state_.audit));
    state_.audit = {};
    if (options_.store != nullptr) {
      commits_ = std::make_unique<CommitQueue>(
          [this](const std::vector<const Transaction*>& batch) {
            return options_.store->Write(batch);
          },
          [this](std::vector<std::shared_ptr<CommitQueue::Entry>>& failed) { Undo(failed); },
          [this](const std::string& line) { Log(line); });
    }
  }

  State Snapshot() const {
    absl::ReaderMutexLock lock(&mu_);
    absl::ReaderMutexLock audit(&auditMu_);
    State copy = state_;
    copy.audit = history_.Copy();
    return copy;
  }

  // The calls open on each connection (see Serve).
  OpenCalls& openCalls() { return openCalls_; }

  // Logins, passwords, e-mail codes and admins (admins.cpp)
  Status AdminUserLogin(grpc::ServerContext* c, const WM::AdminUser::LoginRequest* q,
                        WM::AdminUser::LoginResponse* r) override;
  Status MfaLogin(grpc::ServerContext* c, const manager::Common::Mfa::Login* q,
                  manager::Common::User::Token* r) override;
  Status AdminUserLogout(grpc::ServerContext* c, const manager::Empty*, manager::Empty*) override;
  Status AdminUserResetPassword(grpc::ServerContext* c,
                                const WM::AdminUser::PasswordResetRequest* q,
                                manager::Empty*) override;
  Status ModifyUserPassword(grpc::ServerContext* c,
                            const manager::Common::User::PasswordModifyRequest* q,
                            manager::Empty*) override;
  Status EmailSendCode(grpc::ServerContext* c, const manager::Common::Email::SendRequest* q,
                       manager::Empty*) override;
  Status EmailVerifyCode(grpc::ServerContext* c, const manager::Common::Email::VerifyRequest* q,
                         manager::Empty*) override;
  Status GetAdminUserInfo(grpc::ServerContext* c, const manager::Empty*,
                          WM::AdminUser::InfoResponse* r) override;
  Status CreateAdminUser(grpc::ServerContext* c, const WM::AdminUser::CreateRequest* q,
                         manager::Empty*) override;
  Status DeleteAdminUser(grpc::ServerContext* c, const WM::AdminUser::Username* q,
                         manager::Empty*) override;
  Status SetAdminUserEmail(grpc::ServerContext* c, const WM::AdminUser::SetEmailRequest* q,
                           manager::Empty*) override;
  Status GetAdminUserList(grpc::ServerContext* c, const WM::AdminUser::ListFilterRequest* q,
                          WM::AdminUser::ListFilterResponse* r) override;
  Status RetrieveAdminPassword(grpc::ServerContext* c, const WM::AdminUser::PasswordFoundRequest* q,
                               manager::Empty*) override;

  // Regular users and user groups (users.cpp)
  Status CreateRegularUser(grpc::ServerContext* c, const WM::RegularUser::CreateRequest* q,
                           manager::Empty*) override;
  Status BatchCreateRegularUser(grpc::ServerContext* c,
                                const WM::RegularUser::CreateBatchRequest* q,
                                manager::Empty*) override;
  Status ExportRegularUserCreateFile(grpc::ServerContext* c, const manager::Empty*,
                                     WM::RegularUser::CreateBatchContentResponse* r) override;
  Status DeleteRegularUser(grpc::ServerContext* c, const WM::RegularUser::Username* q,
                           manager::Empty*) override;
  Status GetRegularUserList(grpc::ServerContext* c, const WM::RegularUser::ListFilterRequest* q,
                            WM::RegularUser::ListFilterResponse* r) override;
  Status CreateRegularUserAccessControl(grpc::ServerContext* c,
                                        const WM::RegularUser::AccessControlRequest* q,
                                        manager::Empty*) override;
  Status DeleteRegularUserAccessControl(grpc::ServerContext* c, const WM::RegularUser::Username* q,
                                        manager::Empty*) override;
  Status RegularUserStaticInfo(grpc::ServerContext* c, const WM::RegularUser::Username* q,
                               WM::RegularUser::StaticInfoResponse* r) override;
  Status CreateUserGroup(grpc::ServerContext* c, const WM::UserGroup::CreateRequest* q,
                         manager::Empty*) override;
  Status DeleteUserGroup(grpc::ServerContext* c, const WM::UserGroup::GroupNameRequest* q,
                         manager::Empty*) override;
  Status UpdateUserGroup(grpc::ServerContext* c, const WM::UserGroup::UpdateRequest* q,
                         manager::Empty*) override;
  Status GetUserGroupList(grpc::ServerContext* c, const WM::UserGroup::ListFilterRequest* q,
                          WM::UserGroup::ListFilterResponse* r) override;

  // Networks and network groups (networks.cpp)
  Status GetEncryptionList(grpc::ServerContext* c, const manager::Empty*,
                           WM::Encryption::AlgorithmResponse* r) override;
  Status CreateNetwork(grpc::ServerContext* c, const WM::Network::CreateRequest* q,
                       WM::Network::Id* r) override;
  Status DeleteNetwork(grpc::ServerContext* c, const WM::Network::Id* q, manager::Empty*) override;
  Status UpdateNetwork(grpc::ServerContext* c, const WM::Network::UpdateRequest* q,
                       manager::Empty*) override;
  Status GetNetworkList(grpc::ServerContext* c, const WM::Network::ListFilterRequest* q,
                        WM::Network::ListFilterResponse* r) override;
  Status CreateNetworkGroup(grpc::ServerContext* c, const WM::NetworkGroup::CreateRequest* q,
                            WM::NetworkGroup::GroupId* r) override;
  Status DeleteNetworkGroup(grpc::ServerContext* c, const WM::NetworkGroup::GroupId* q,
                            manager::Empty*) override;
  // An empty name or network list leaves that part of the group as it is.
  Status UpdateNetworkGroup(grpc::ServerContext* c, const WM::NetworkGroup::UpdateRequest* q,
                            manager::Empty*) override;
  Status GetNetworkGroupList(grpc::ServerContext* c, const WM::NetworkGroup::ListFilterRequest* q,
                             WM::NetworkGroup::ListFilterResponse* r) override;

  // Service nodes (service_nodes.cpp)
  Status GetServiceNodeList(grpc::ServerContext* c, const WM::ServiceNode::ListFilterRequest* q,
                            WM::ServiceNode::ListFilterResponse* r) override;
  Status UpdateServiceNode(grpc::ServerContext* c, const WM::ServiceNode::UpdateRequest* q,
                           manager::Empty*) override;
  Status GetServiceNodeInfoByID(grpc::ServerContext* c, const WM::ServiceNode::ID* q,
                                WM::ServiceNode::InfoResponse* r) override;
  Status BringServiceNodeOnline(grpc::ServerContext* c, const WM::ServiceNode::ID* q,
                                manager::Empty*) override;
  Status SetServiceNodeOffline(grpc::ServerContext* c, const WM::ServiceNode::ID* q,
                               manager::Empty*) override;
  Status GetServiceNodeErrInfo(grpc::ServerContext* c, const WM::ServiceNode::ID* q,
                               WM::ServiceNode::ErrorInfoResponse* r) override;
  Status ClearServiceNodeErrors(grpc::ServerContext* c, const WM::ServiceNode::ID* q,
                                manager::Empty*) override;
  Status GetServiceNodeVersionInfo(grpc::ServerContext* c, const WM::ServiceNode::ID* q,
                                   manager::Common::Version::UpdateResponse* r) override;

  // The audit log, its statistics and templates (audit.cpp)
  Status AuditGetEventNum(grpc::ServerContext* c, const WM::Audit::TimeRangeRequest* q,
                          WM::Audit::EventCountResponse* r) override;
  Status AuditGetEventTrend(grpc::ServerContext* c, const WM::Audit::TimeRangeRequest* q,
                            WM::Audit::TrendsResponse* r) override;
  Status AuditGetReportTimeTrend(grpc::ServerContext* c, const WM::Audit::TimeRangeRequest* q,
                                 WM::Audit::TrendsResponse* r) override;
  Status AuditGetRiskLevelDistribution(grpc::ServerContext* c, const WM::Audit::TimeRangeRequest* q,
                                       WM::Audit::RiskLevelDistributionsResponse* r) override;
  Status AuditGetEventDistribution(grpc::ServerContext* c, const WM::Audit::TimeRangeRequest* q,
                                   WM::Audit::EventDistributionsResponse* r) override;
  Status AuditGetUserDistribution(grpc::ServerContext* c, const WM::Audit::TimeRangeRequest* q,
                                  WM::Audit::UserDistributionsResponse* r) override;
  Status AuditGetTopUser(grpc::ServerContext* c, const WM::Audit::TimeRangeRequest* q,
                         WM::Audit::UserAlarmTopsResponse* r) override;
  Status AuditGetTemplateList(grpc::ServerContext* c, const manager::Empty*,
                              WM::Audit::TemplateListResponse* r) override;
  Status AuditGetLogList(grpc::ServerContext* c, const WM::Audit::ListFilterRequest* q,
                         WM::Audit::ListFilterResponse* r) override;
  // The export holds the page of records that the log list would show for the same request.
  Status AuditExport(grpc::ServerContext* c, const WM::Audit::ListFilterRequest* q,
                     WM::Audit::ExportFileResponse* r) override;
  Status AuditCheckTemplateName(grpc::ServerContext* c, const WM::Audit::TemplateName* q,
                                manager::Empty*) override;
  Status AuditCreateTemplate(grpc::ServerContext* c, const WM::Audit::TemplateData* q,
                             manager::Empty*) override;
  Status AuditUpdateTemplate(grpc::ServerContext* c, const WM::Audit::TemplateData* q,
                             manager::Empty*) override;
  Status AuditDeleteTemplate(grpc::ServerContext* c, const WM::Audit::TemplateName* q,
                             manager::Empty*) override;

 private:
  // Who may make a call: anybody (the logins), any admin logged in (the service nodes and the
  // caller's own account), or only an all-access admin (everything else).
  enum class Rule { Open, Any, Privileged };

  // What one call did, for its audit record and log line.
  struct Call {
    const char* method = "";
    const Admin* admin = nullptr;
    std::string actor;  // the caller's name, or the name a login call gave
    std::string token;
    std::string object;
  };

  // Serves one call: checks the token, the admin type and the request's size, runs the handler,
  // and records the call (see Record). A call that changes nothing runs beside the others of its
  // kind; one that reads the history holds it as it is while it runs. A connection with its
  // share of calls open has the call refused.
  template <typename F>
  Status Serve(grpc::ServerContext* context, const char* method, Rule rule,
               const google::protobuf::Message& request, F&& handler) {
    Call call;
    call.method = method;
    if (!openCalls_.Enter(context)) {
      const Status refused = Refuse(StatusCode::RESOURCE_EXHAUSTED,
                                    "too many calls open on this connection: at most " +
                                        std::to_string(kOpenCallsPerConnection) +
                                        " at once, until their replies are read");
      return Finish(Record(call, refused, false), call, refused);
    }
    Status status;
    std::shared_ptr<CommitQueue::Entry> recorded;
    if (ChangesNothing(method)) {
      absl::ReaderMutexLock lock(&mu_);
      status = Admit(context, rule, request, call);
      if (status.ok()) {
        const Reading history(ReadsHistory(method) ? &auditMu_ : nullptr);
        status = handler(call);
      }
      recorded = Record(call, status, false);
    } else {
      absl::WriterMutexLock lock(&mu_);
      status = Admit(context, rule, request, call);
      if (status.ok()) status = handler(call);
      recorded = Record(call, status, true);
    }
    return Finish(std::move(recorded), call, std::move(status));
  }

  // Holds `mu` shared while it lives, when there is one.
  class Reading {
   public:
    explicit Reading(absl::Mutex* mu) : mu_(mu) {
      if (mu_ != nullptr) mu_->ReaderLock();
    }
    ~Reading() {
      if (mu_ != nullptr) mu_->ReaderUnlock();
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

   private:
    absl::Mutex* mu_;
  };

  // The calls that change nothing but the audit history, and those of them that read it.
  static bool ChangesNothing(const char* method);
  static bool ReadsHistory(const char* method);

  // Serving a call, and finding what a call names (core.cpp)

  // Checks the caller's token and admin type, then the bounds of the request (see CheckBounds).
  Status Admit(grpc::ServerContext* context, Rule rule, const google::protobuf::Message& request,
               Call& call);
  Status Authenticate(grpc::ServerContext* context, Rule rule, Call& call);
  // Records the call in the audit history and on the console, with `mu_` held (alone when the
  // call may have changed the state) or, for a call refused before it was admitted, without.
  // With a state store, the call's record and what it changed (see Touch) are queued as one
  // transaction, which Finish waits for before the reply; without, the call is recorded at once
  // and there is nothing to wait for.
  std::shared_ptr<CommitQueue::Entry> Record(const Call& call, const Status& status, bool changed);
  // Waits until the call's transaction is written. A call whose transaction cannot be written
  // fails with the reason instead of `status`; when the state was put back as the database holds
  // it (see Undo), a record of the failure is added.
  Status Finish(std::shared_ptr<CommitQueue::Entry> recorded, const Call& call, Status status);
  // Puts the state back as the database holds it, failing with `failed` the calls still queued.
  void Undo(std::vector<std::shared_ptr<CommitQueue::Entry>>& failed);
  AuditRecord Recorded(const Call& call, const Status& status);
  std::string ConsoleLine(const AuditRecord& record, const Status& status);
  void AddAudit(AuditRecord record);
  // What a handler changed, for the state store: the entry of `table` with `key` (whether it is
  // there now or gone), a session, the last batch.
  void Touch(Table table, const std::string& key) {
    if (options_.store != nullptr) changes_.rows.emplace_back(table, key);
  }
  void TouchNode(const ServiceNode* node) {
    Touch(Table::ServiceNodes, std::to_string(node - state_.serviceNodes.data()));
  }
  void TouchSession(const std::string& token) {
    if (options_.store != nullptr) changes_.sessions.push_back(token);
  }
  void TouchBatch() { changes_.lastBatch = true; }
  void Log(const std::string& line);
  // Refuses an admin of service nodes acting on an account other than its own.
  Status OwnAccountOnly(const Call& call, const Admin* account);
  // The secrets the sandbox gives out: verification codes (or the fixed one), tokens of a kind
  // ("access", "refresh"), passwords of batch-created users.
  Secret NewSecret(size_t length, std::string_view alphabet);
  Secret NewCode();
  Secret NewToken(const char* kind);
  Secret NewPassword();
  Admin* FindAdmin(const std::string& name);
  Admin* AdminByEmail(const std::string& email);
  User* FindUser(const std::string& name);
  UserGroup* FindUserGroup(const std::string& name);
  Network* FindNetwork(const std::string& id);
  NetworkGroup* FindNetworkGroup(const std::string& id);
  ServiceNode* FindNode(const std::string& code);
  Template* FindTemplate(const std::string& id);
  Template* TemplateNamed(const std::string& name);
  Status NoNode(const std::string& code);
  std::string UserStatus(const User& u) const;

  // Logins, passwords, e-mail codes and admins (admins.cpp)
  // A verification code given out and not used yet. It lasts kCodeLifetime seconds and dies at
  // the kCodeTries-th wrong try; a new one must be asked for then.
  struct PendingCode {
    std::string code;
    std::int64_t expires = 0;
    int wrongTries = 0;
    std::uint64_t serial = 0;  // the order in which the codes were given out
  };
  std::int64_t Clock() const { return options_.clock ? options_.clock() : UnixNow(); }
  redidore::Result<PendingCode, Status> NewPendingCode();
  // Checks `code` against the one pending under `key`: a right one is used up, an expired one
  // dropped, a wrong one counted. `wrong` is the refusal of a wrong try while tries are left;
  // `what` names the code in the other refusals, `again` says how to get another. `wrongTry`, when
  // given, is set when a code was waiting and `code` was not it.
  template <typename Key>
  Status TryCode(std::map<Key, PendingCode>& pending, const Key& key, const std::string& code,
                 const Status& wrong, const std::string& what, const std::string& again,
                 bool* wrongTry = nullptr);
  // The refusal of a login of `admin` while its MFA step is locked (see MfaGuard).
  Status MfaLocked(const std::string& admin);
  Status UseEmailCode(const Call& call, const std::string& email, const std::string& code);
  // Opens a session of `admin` under `token`.
  void OpenSession(const std::string& token, const std::string& admin);

  // Regular users and user groups (users.cpp)
  Status CheckNewUser(const std::string& name, const std::string& type, const std::string& expire,
                      const std::string& group);
  Status CheckGroupMembers(const google::protobuf::RepeatedPtrField<std::string>& networkGroups,
                           const google::protobuf::RepeatedPtrField<std::string>& users,
                           const AccessControl* rule);
  void SetMembers(const std::string& group,
                  const google::protobuf::RepeatedPtrField<std::string>& users);

  // Networks and network groups (networks.cpp)
  Status CheckNetworkName(const std::string& name, const Network* self);
  Status CheckNetworkGroupName(const std::string& name, const NetworkGroup* self);
  Status CheckNetworks(const google::protobuf::RepeatedPtrField<std::string>& ids);

  // Service nodes (service_nodes.cpp)
  WM::CommonData::ServiceNodeConfig Config(const ServiceNode& node);
  Status Toggle(Call& call, const std::string& code, bool on);

  // The audit log, its statistics and templates (audit.cpp)
  std::vector<const AuditRecord*> InWindow(std::int64_t from, std::int64_t to) const;
  template <typename Reply, typename Fill>
  Status Statistics(grpc::ServerContext* c, const char* method,
                    const WM::Audit::TimeRangeRequest* q, Reply* r, Fill fill);
  // The records a log query selects, newest first.
  redidore::Result<std::vector<const AuditRecord*>, Status> Select(
      const WM::Audit::ListFilterRequest& q);
  Status CheckTemplate(const WM::Audit::TemplateData& t, const Template* self);

  Options options_;
  OpenCalls openCalls_{kOpenCallsPerConnection};
  // The state (its audit history aside): shared by calls that change nothing, held alone by a
  // change, which new calls that change nothing wait behind. Taken before auditMu_.
  mutable absl::Mutex mu_;
  State state_;
  std::uint64_t codesGiven_ = 0;
  std::map<std::string, PendingCode> pendingMfa_;  // admin name -> code
  // The wrong MFA codes of an admin, over its logins: enough of them in a row lock its MFA step,
  // for longer at each lock, until a right code (see MfaLogin).
  struct MfaGuard {
    int wrong = 0;  // wrong codes since the last lock or right code
    int locks = 0;  // locks since the last right code
    std::int64_t lockedUntil = 0;
  };
  std::map<std::string, MfaGuard> mfaGuards_;  // admin name -> its guard
  // (the admin who asked, the address) -> code: a code serves only the session of its asker
  std::map<std::pair<std::string, std::string>, PendingCode> pendingEmail_;
  // The audit history, with state_.nextAudit and what a call wrote to the state store
  // (changes_): taken alone to record a call, shared to read the history beside other readers;
  // a change holding mu_ alone has it to itself.
  mutable absl::Mutex auditMu_;
  AuditHistory history_;
  // The calls' transactions, with a state store.
  std::unique_ptr<CommitQueue> commits_;
  // What the call being served changed, for the state store.
  Changes changes_;
};

}  // namespace sandbox
