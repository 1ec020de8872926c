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

// The number of pages of `pageSize` entries that `total` entries fill, rounded up; 0 when the
// page size is 0. Never wraps, whatever the manager reports as its total.
uint64_t PageCount(uint64_t total, uint64_t pageSize);
// The line that ends a list: "\nPage <page> of <pages> (Page Size: <pageSize>)\n".
void PrintPageLine(uint64_t page, uint64_t pages, uint64_t pageSize);

}  // namespace redidore
