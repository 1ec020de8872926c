#pragma once

#include <optional>
#include <string>

namespace testkit {

// Moves this process into a network namespace of its own, with its loopback interface up, so
// that localhost:7926 there belongs to this process and its children alone. When not root, a
// user namespace of its own comes first, mapping the caller's user and group to themselves.
// Must run before the process starts any thread. Returns why it could not: when the namespaces
// cannot be made, the process stays where it was; once they are, only bringing the loopback
// interface up is left, which cannot fail for want of rights.
std::optional<std::string> EnterPrivateNetwork();

}  // namespace testkit
