/*
 * Gives the list commands their shared paging flags, page arithmetic and closing line.
 */
#include "manager/cmd/page.h"

#include "manager/cmd/output.h"

namespace redidore {

void AddPageFlags(Command& cmd, PageFlags& flags, std::string pageUsage,
                  std::string pageSizeUsage) {
  cmd.AddFlag(&flags.page, "page", "", std::move(pageUsage));
  cmd.AddFlag(&flags.pageSize, "page-size", "", std::move(pageSizeUsage));
}

uint64_t PageCount(uint64_t total, uint64_t pageSize) {
  if (pageSize == 0) return 0;
  // Adding the remainder's page after dividing avoids the overflow that total + pageSize - 1 could
  // cause; 101 entries at 50 give 2 + 1 = 3.
  return total / pageSize + (total % pageSize != 0 ? 1 : 0);
}

void PrintPageLine(uint64_t page, uint64_t pages, uint64_t pageSize) {
  Print("\nPage " + std::to_string(page) + " of " + std::to_string(pages) +
        " (Page Size: " + std::to_string(pageSize) + ")\n");
}

}  // namespace redidore
