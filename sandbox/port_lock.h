#pragma once

// The lock on port 7926, taken by whoever listens there for the client: the sandbox and the test
// and benchmark fakes of every build tree. A port belongs to a network namespace, so the lock
// does too: its file is named after the namespace of the process that takes it, and fakes in
// namespaces of their own never wait for each other.

#include <string>

#include "utils/error.h"

namespace sandbox {

// The lock file of this process's network namespace, e.g.
// /tmp/redidore-fake-manager-7926-net4026531840.lock.
std::string PortLockPath();

// Takes the lock: returns the open lock file, to be closed to release it. Any user can take a
// lock file that another one left behind. Fails, with the reason, when the lock file cannot be
// opened (a symbolic link, not a regular file, no right to read it) or, unless `wait`, when
// another process holds the lock ("port 7926 is taken: ...").
redidore::Result<int> LockPort(bool wait);

}  // namespace sandbox
