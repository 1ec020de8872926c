#pragma once

#include <cstdint>
#include <string>

#include "manager/cmd/command.h"

namespace redidore {

// The paging flags of the list commands.
struct PageFlags {
  uint64_t page = 1;
  uint64_t pageSize = 50;
};

// Adds --page and --page-size, bound to `flags`.
void AddPageFlags(Command& cmd, PageFlags& flags, std::string pageUsage = "Page number",
                  std::string pageSizeUsage = "Items per page");

}  // namespace redidore
