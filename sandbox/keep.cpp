// The sandbox's service: keeping the state in its file.

#include "sandbox/service.h"

namespace sandbox {

Status Sandbox::Service::Keep(Status status) {
  std::string form = WithoutAudit(state_);
  if (form == writtenForm_) return status;
  if (auto error = Save(options_.statePath, state_)) {
    // Back to the state as last written, with the audit log as it is.
    std::vector<AuditRecord> audit = std::move(state_.audit);
    const std::uint64_t nextAudit = state_.nextAudit;
    state_ = written_;
    state_.audit = std::move(audit);
    state_.nextAudit = nextAudit;
    Log("cannot save the state: " + error->message);
    return Refuse(StatusCode::INTERNAL, "cannot save the state: " + error->message);
  }
  Written(std::move(form));
  return status;
}

void Sandbox::Service::Written(std::string form) {
  // The audit log, the larger part by far, is left out of the copy.
  std::vector<AuditRecord> audit = std::move(state_.audit);
  written_ = state_;
  state_.audit = std::move(audit);
  writtenForm_ = std::move(form);
  unsavedCalls_ = false;
}

redidore::MaybeError Sandbox::Service::SavePending() {
  std::lock_guard lock(mu_);
  if (options_.statePath.empty() || !unsavedCalls_) return {};
  if (auto error = Save(options_.statePath, state_)) return error;
  unsavedCalls_ = false;
  return {};
}

redidore::MaybeError Sandbox::SavePending() { return service_->SavePending(); }

}  // namespace sandbox
