/*
 * Caps the calls open at once per connection, keyed by the peer text. Enter counts a call in, and
 * the interceptor made for that call runs Leave from its destructor, with the context pointer as
 * the key both share.
 */
#include "sandbox/open_calls.h"

namespace sandbox {

namespace {

// Lives as long as its call: the runtime drops it once the call's last reply has gone out.
class CallWatch final : public grpc::experimental::Interceptor {
 public:
  CallWatch(OpenCalls& calls, const grpc::ServerContextBase* context)
      : calls_(calls), context_(context) {}
  ~CallWatch() override { calls_.Leave(context_); }
  void Intercept(grpc::experimental::InterceptorBatchMethods* methods) override {
    // Without this the runtime would hold the call's batch and the call would stall.
    methods->Proceed();
  }

 private:
  OpenCalls& calls_;
  const grpc::ServerContextBase* context_;
};

class Watchers final : public grpc::experimental::ServerInterceptorFactoryInterface {
 public:
  explicit Watchers(OpenCalls& calls) : calls_(calls) {}
  grpc::experimental::Interceptor* CreateServerInterceptor(
      grpc::experimental::ServerRpcInfo* info) override {
    return new CallWatch(calls_, info->server_context());
  }

 private:
  OpenCalls& calls_;
};

}  // namespace

bool OpenCalls::Enter(const grpc::ServerContextBase* context) {
  std::string connection = context->peer();
  std::lock_guard lock(mu_);
  int& open = byConnection_[connection];
  // With a limit of 16, the 16th call finds 15 and enters; the 17th finds 16 and is refused.
  if (open >= limit_) return false;
  ++open;
  counted_.emplace(context, std::move(connection));
  return true;
}

void OpenCalls::Leave(const grpc::ServerContextBase* context) {
  std::lock_guard lock(mu_);
  const auto it = counted_.find(context);
  // Calls that Enter refused have a watcher too, and must not lower the count.
  if (it == counted_.end()) return;
  const auto connection = byConnection_.find(it->second);
  if (--connection->second == 0) byConnection_.erase(connection);
  counted_.erase(it);
}

std::unique_ptr<grpc::experimental::ServerInterceptorFactoryInterface> OpenCalls::Watcher() {
  return std::make_unique<Watchers>(*this);
}

}  // namespace sandbox
