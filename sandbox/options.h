#pragma once

// What a sandbox manager is started with.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace sandbox {

class StateStore;

// How much audit history the sandbox keeps; the oldest records go first.
struct AuditLimits {
  // Records of logged-in admins' calls and of the seeded history, and their text in bytes as the
  // state file holds it.
  size_t records = 20000;
  size_t bytes = 16 << 20;
  // Records of refused calls by callers who are not logged in (failed logins among them): kept
  // apart, so that they never push the rest of the history out.
  size_t anonymous = 1000;
};

struct Options {
  // Where it listens; empty serves only the channel of InProcessChannel.
  std::string address = "localhost:7926";
  // Where the state is kept between runs (opened by StateStore::Open, which also gives the
  // state it holds); none keeps it in memory only.
  std::shared_ptr<StateStore> store;
  // Every verification code (MFA and e-mail) is this one instead of a random one, so that a
  // script can answer the prompts.
  std::string fixedCode;
  // Receives one line per call served and per code "sent"; none by default.
  std::function<void(const std::string&)> log;
  // The time in Unix seconds by which verification codes expire; the system clock when empty.
  std::function<std::int64_t()> clock;
  AuditLimits audit;
};

}  // namespace sandbox
