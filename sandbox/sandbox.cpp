// The sandbox manager: its service served over gRPC.

#include "sandbox/sandbox.h"

#include <grpcpp/ext/proto_server_reflection_plugin.h>

#include <chrono>

#include "sandbox/service.h"

namespace sandbox {

namespace {

// The bounds of the server (see Sandbox::Start).
constexpr int kMaxThreads = 256;
constexpr size_t kBufferBytes = 64 << 20;
constexpr int kKeepaliveMs = 20000;

}  // namespace

Sandbox::Sandbox(Options options, State initial)
    : service_(std::make_unique<Service>(options, std::move(initial))), address_(options.address) {}

Sandbox::~Sandbox() { Stop(); }

redidore::MaybeError Sandbox::Start() {
  // Both are settings of the process, for every server it builds from now on.
  static const bool standardServices = [] {
    // Reflection describes the service from its schema file's descriptor, which naming the
    // file's table links in.
    static const void* volatile schema = &descriptor_table_proto_2fmanager_2fmanager_2eproto;
    (void)schema;
    grpc::EnableDefaultHealthCheckService(true);
    grpc::reflection::InitProtoReflectionServerBuilderPlugin();
    return true;
  }();
  (void)standardServices;
  grpc::ServerBuilder builder;
  // Without SO_REUSEPORT a second server on the port fails to start instead of sharing the calls.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  // A bounded server: at most kMaxThreads threads serve calls (a call past them is refused with
  // RESOURCE_EXHAUSTED), a connection may open kStreamsPerConnection calls at once (its caller's
  // further calls wait) and has at most kOpenCallsPerConnection open (see OpenCalls; the rest are
  // refused), and the runtime's buffers hold at most kBufferBytes. A caller who never reads its
  // replies so holds a few threads and replies, not one per call.
  grpc::ResourceQuota quota("sandbox");
  quota.SetMaxThreads(kMaxThreads);
  quota.Resize(kBufferBytes);
  builder.SetResourceQuota(quota);
  builder.AddChannelArgument(GRPC_ARG_MAX_CONCURRENT_STREAMS, kStreamsPerConnection);
  std::vector<std::unique_ptr<grpc::experimental::ServerInterceptorFactoryInterface>> watchers;
  watchers.push_back(service_->openCalls().Watcher());
  builder.experimental().SetInterceptorCreators(std::move(watchers));
  // A connection whose caller stops reading stops answering pings too: it is closed, and its
  // calls end, within kKeepaliveMs twice over.
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIME_MS, kKeepaliveMs);
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, kKeepaliveMs);
  if (!address_.empty()) builder.AddListeningPort(address_, grpc::InsecureServerCredentials());
  // The first bound on what a caller can send; CheckBounds holds each field to less.
  builder.SetMaxReceiveMessageSize(kMaxRequest);
  builder.RegisterService(service_.get());
  server_ = builder.BuildAndStart();
  if (server_ == nullptr) return redidore::Fail("cannot listen on " + address_);
  // The health of the whole server ("") is SERVING from the start, the service's is set here;
  // both turn NOT_SERVING when it shuts down.
  if (auto* health = server_->GetHealthCheckService()) {
    health->SetServingStatus(manager::KelvManager::service_full_name(), true);
  }
  return {};
}

std::shared_ptr<grpc::Channel> Sandbox::InProcessChannel() {
  return server_->InProcessChannel(grpc::ChannelArguments());
}

void Sandbox::Stop() {
  if (server_ == nullptr) return;
  server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1));
  server_->Wait();
  server_.reset();
}

State Sandbox::Snapshot() const { return service_->Snapshot(); }

}  // namespace sandbox
