#pragma once

#include "manager/cmd/audit_options.h"
#include "manager/cmd/call.h"
#include "utils/error.h"

namespace redidore {

// The request of `log` and `export-log` for the chosen page. With a template ID, the template's
// filters and time range (looked up in the manager's template list) replace the flags; a failed
// template list is shown in full when `fullListFailure` is set.
Result<Audit::ListFilterRequest> buildAuditLogRequest(const Manager& manager,
                                                      const auditLogQuery& query,
                                                      bool fullListFailure);

}  // namespace redidore
