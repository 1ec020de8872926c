#include "manager/cmd/page.h"

namespace redidore {

void AddPageFlags(Command& cmd, PageFlags& flags, std::string pageUsage,
                  std::string pageSizeUsage) {
  cmd.AddFlag(&flags.page, "page", "", std::move(pageUsage));
  cmd.AddFlag(&flags.pageSize, "page-size", "", std::move(pageSizeUsage));
}

}  // namespace redidore
