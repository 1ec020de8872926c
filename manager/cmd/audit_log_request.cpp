/*
 * Turns the log query flags into the request for a page of audit logs. Page and page size come
 * from the flags in both cases; the filters and time range come from the flags or, when a template
 * ID is given, from the matching entry in the manager's template list.
 */
#include "manager/cmd/audit_log_request.h"

#include <algorithm>

namespace redidore {

Result<Audit::ListFilterRequest> buildAuditLogRequest(const Manager& manager,
                                                      const auditLogQuery& query,
                                                      bool fullListFailure) {
  Audit::ListFilterRequest request;
  request.set_page(query.paging.page);
  request.set_page_size(query.paging.pageSize);
  if (query.templateID.empty()) {
    SetAuditFilters(request, query.filters, query.time);
    return request;
  }

  // Try rather than Call, since Try returns the failure itself and the choice between its full and
  // short text is made here.
  auto list = manager.Try(&Stub::AuditGetTemplateList, manager::Empty());
  if (!list) {
    return Error{"failed to get audit log template of id " + query.templateID + ": " +
                 (fullListFailure ? list.error().Full() : list.error().Short())};
  }
  const auto& templates = list->templates();
  // The ID is compared as typed, without trimming, and the first match wins.
  const auto chosen = std::find_if(templates.begin(), templates.end(),
                                   [&](const auto& t) { return t.audit_id() == query.templateID; });
  if (chosen == templates.end()) {
    return Error{"no template matching given id " + query.templateID + " found, please retry"};
  }
  // A template without a time range reads as one with an empty span word and no range.
  request.set_username(chosen->username());
  *request.mutable_user_types() = chosen->user_types();
  *request.mutable_event_types() = chosen->event_types();
  *request.mutable_risk_levels() = chosen->risk_levels();
  auto* range = request.mutable_time_range();
  const auto& saved = chosen->time_range();
  range->set_type(saved.type().empty() ? "threeDay" : saved.type());
  *range->mutable_range() = saved.range();
  return request;
}

}  // namespace redidore
