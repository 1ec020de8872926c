// A fake manager for the whole-process benchmark: answers every GetAdminUserList call with the
// same list of --rows accounts (page 1, with base_info) and every other call with OK, until it
// receives SIGINT or SIGTERM. Prints "ready" once it listens on localhost:7926.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/rows.h"
#include "tests/support/fake_manager.h"

int main(int argc, char** argv) {
  long rows = 10;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) {
      rows = std::strtol(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: %s [--rows N]\n", argv[0]);
      return 2;
    }
  }
  if (rows < 0) rows = 0;

  const auto reply = bench::AdminList(static_cast<int>(rows));
  testkit::FakeManager fake;
  fake.AlwaysReply("GetAdminUserList", reply);
  try {
    fake.Start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_fake_manager: %s\n", e.what());
    return 1;
  }
  std::printf("ready %ld rows, %zu bytes\n", rows, reply.ByteSizeLong());
  std::fflush(stdout);

  // SIGINT and SIGTERM end the process by their default action, which also works while Start
  // still waits for the port; the system then closes the port and releases the port lock.
  for (;;) pause();
}
