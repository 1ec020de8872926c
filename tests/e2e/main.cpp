// The end-to-end tests' entry point. Each test program takes a network namespace of its own
// where the machine allows it, so that its fake manager has localhost:7926 to itself and ctest
// can run the tests in parallel. Where it does not (or with REDIDORE_E2E_SHARED_NETWORK set),
// the tests share the machine's network and take turns through the port lock.

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/private_network.h"

// The system's name resolver, which the RPC runtime uses to look up "localhost", keeps ten bytes
// of a lookup still under way when a test's channel goes away. They are not ours to free, so the
// leak checker of a sanitizer build passes over that library (and only it).
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libcares.so\n"; }

int main(int argc, char** argv) {
  // First of all: a process that has started a thread cannot enter a user namespace.
  if (std::getenv("REDIDORE_E2E_SHARED_NETWORK") == nullptr) (void)testkit::EnterPrivateNetwork();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
