// The sandbox manager: its service served over gRPC.

#include "sandbox/sandbox.h"

#include <grpcpp/ext/proto_server_reflection_plugin.h>

#include <chrono>

#include "sandbox/service.h"

namespace sandbox {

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
