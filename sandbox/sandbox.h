#pragma once

// The sandbox manager: a real manager.KelvManager server over an in-memory state, for trying
// and scripting the client on one machine.

#include <grpcpp/grpcpp.h>

#include <memory>
#include <string>

#include "sandbox/options.h"
#include "sandbox/state.h"
#include "utils/error.h"

namespace sandbox {

class Service;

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

 private:
  std::unique_ptr<Service> service_;
  std::unique_ptr<grpc::Server> server_;
  std::string address_;
};

}  // namespace sandbox
