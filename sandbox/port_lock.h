#pragma once

// The lock on port 7926, taken by whoever listens there for the client: the sandbox and the test
// and benchmark fakes of every build tree. A port belongs to a network namespace, so the lock
// does too: its file is named after the namespace of the process that takes it, and fakes in
// namespaces of their own never wait for each other.

#include <string>

namespace sandbox {

// The lock file of this process's network namespace, e.g.
// /tmp/redidore-fake-manager-7926-net4026531840.lock.
std::string PortLockPath();

// Takes the lock. Returns the open lock file, to be closed to release it, or -1 when it cannot
// be taken (at once, unless `wait`).
int LockPort(bool wait);

}  // namespace sandbox
