#pragma once

// The calls open on each connection, counted from the moment a call is let in until its reply
// has gone out, so that a caller who never reads its replies holds a few of them only.

#include <grpcpp/grpcpp.h>
#include <grpcpp/support/server_interceptor.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace sandbox {

class OpenCalls {
 public:
  explicit OpenCalls(int perConnection) : limit_(perConnection) {}

  // Counts the call of `context` as open on its connection; false when the connection already
  // has its share of open calls.
  bool Enter(const grpc::ServerContextBase* context);
  // The call of `context` is over (when it was counted).
  void Leave(const grpc::ServerContextBase* context);
  // For the server builder: interceptors that call Leave as their calls end.
  std::unique_ptr<grpc::experimental::ServerInterceptorFactoryInterface> Watcher();

 private:
  const int limit_;
  std::mutex mu_;
  std::map<std::string, int> byConnection_;
  std::map<const grpc::ServerContextBase*, std::string> counted_;
};

}  // namespace sandbox
