/*
 * Formats shares and trend replies for the audit commands. PrintAuditTrends runs one table-writing
 * lambda over the reply's two series, the overall one first and the alarm one second, so both
 * tables keep the same headings, and an empty series prints its headings alone.
 */
#include "manager/cmd/audit_print.h"

#include "manager/cmd/output.h"
#include "manager/cmd/table.h"
#include "utils/strings.h"

namespace redidore {

std::string Percent(float share) {
  const float product = share * 100.0f;
  return Sprintf("%.2f%%", static_cast<double>(product));
}

void PrintAuditTrends(const manager::WebManager::Audit::TrendsResponse& reply,
                      std::string_view word) {
  const auto table = [](const auto& trend) {
    PrintTable([&](TableWriter& writer) {
      writer.Write("DATE\tVALUE\n----\t-----\n");
      for (const auto& point : trend) writer.Row(point.date(), point.value());
    });
  };
  Print("\nAll " + std::string(word) + " trends: \n\n");
  table(reply.all());
  Print("\nAlarm " + std::string(word) + " trends: \n\n");
  table(reply.alarm());
}

}  // namespace redidore
