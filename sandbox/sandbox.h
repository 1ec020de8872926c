#pragma once

// The sandbox manager: a real manager.KelvManager server over an in-memory state, for trying
// and scripting the client on one machine.

#include <grpcpp/grpcpp.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sandbox/port_lock.h"
#include "sandbox/state.h"
#include "utils/error.h"

namespace sandbox {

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
  // Where the state is kept between runs; empty keeps it in memory only.
  std::string statePath;
  // Every verification code (MFA and e-mail) is this one instead of a random one, so that a
  // script can answer the prompts.
  std::string fixedCode;
  // Receives one line per call served and per code "sent"; none by default.
  std::function<void(const std::string&)> log;
  // The time in Unix seconds by which verification codes expire; the system clock when empty.
  std::function<std::int64_t()> clock;
  AuditLimits audit;
};

class Sandbox {
 public:
  Sandbox(Options options, State initial);
  ~Sandbox();

  // Starts listening; fails when the address cannot be bound. Besides manager.KelvManager the
  // sandbox serves the standard health checks (grpc.health.v1.Health: SERVING for "" and for
  // manager.KelvManager while it serves) and server reflection, so that general gRPC tools can
  // list and call its methods without being given the schema.
  redidore::MaybeError Start();
  void Stop();

  // A channel to the started sandbox within this process, through no port.
  std::shared_ptr<grpc::Channel> InProcessChannel();

  // A copy of the state as it is now.
  State Snapshot() const;

  // With a state file: writes what the file does not hold yet, the audit records of calls that
  // changed nothing (every change is written as it is made). For a clean stop, after Stop.
  redidore::MaybeError SavePending();

 private:
  class Service;
  std::unique_ptr<Service> service_;
  std::unique_ptr<grpc::Server> server_;
  std::string address_;
};

}  // namespace sandbox
