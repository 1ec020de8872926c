// The sandbox program as a general gRPC tool sees it: a client of the standard health-checking and
// server-reflection protocols, built from the protocols' own definitions, that learns the
// manager's schema from the sandbox and calls a method with it.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "grpc/health/v1/health.grpc.pb.h"
#include "grpc/reflection/v1alpha/reflection.grpc.pb.h"
#include "tests/e2e/sandbox_process.h"

namespace {

using grpc::health::v1::Health;
using grpc::health::v1::HealthCheckRequest;
using grpc::health::v1::HealthCheckResponse;
using grpc::reflection::v1alpha::ServerReflection;
using grpc::reflection::v1alpha::ServerReflectionRequest;
using grpc::reflection::v1alpha::ServerReflectionResponse;

std::chrono::system_clock::time_point Soon() {
  return std::chrono::system_clock::now() + std::chrono::seconds(10);
}

// The health of `service` as the sandbox reports it, or the call's failure.
std::string HealthOf(Health::Stub& health, const std::string& service) {
  grpc::ClientContext context;
  context.set_deadline(Soon());
  HealthCheckRequest request;
  request.set_service(service);
  HealthCheckResponse reply;
  const grpc::Status status = health.Check(&context, request, &reply);
  if (!status.ok()) return "failed: " + std::to_string(status.error_code());
  return HealthCheckResponse::ServingStatus_Name(reply.status());
}

// The sandbox's schema as reflection gives it: the services it lists, and the files that
// describe manager.KelvManager with every file they import.
struct Reflected {
  std::set<std::string> services;
  std::vector<google::protobuf::FileDescriptorProto> files;
};

Reflected Reflect(ServerReflection::Stub& reflection) {
  Reflected out;
  grpc::ClientContext context;
  context.set_deadline(Soon());
  auto stream = reflection.ServerReflectionInfo(&context);
  ServerReflectionRequest request;
  ServerReflectionResponse reply;
  request.set_list_services("");
  EXPECT_TRUE(stream->Write(request));
  EXPECT_TRUE(stream->Read(&reply));
  for (const auto& service : reply.list_services_response().service()) {
    out.services.insert(service.name());
  }
  request.set_file_containing_symbol("manager.KelvManager");
  EXPECT_TRUE(stream->Write(request));
  EXPECT_TRUE(stream->Read(&reply));
  EXPECT_FALSE(reply.has_error_response()) << reply.error_response().error_message();
  for (const auto& bytes : reply.file_descriptor_response().file_descriptor_proto()) {
    google::protobuf::FileDescriptorProto file;
    EXPECT_TRUE(file.ParseFromString(bytes));
    out.files.push_back(std::move(file));
  }
  stream->WritesDone();
  EXPECT_TRUE(stream->Finish().ok());
  return out;
}

// A pool of the files, each added once the files it imports are in.
void Build(google::protobuf::DescriptorPool& pool,
           const std::vector<google::protobuf::FileDescriptorProto>& files) {
  std::vector<const google::protobuf::FileDescriptorProto*> left;
  for (const auto& file : files) left.push_back(&file);
  while (!left.empty()) {
    const size_t before = left.size();
    std::erase_if(left, [&](const google::protobuf::FileDescriptorProto* file) {
      for (const auto& dependency : file->dependency()) {
        if (pool.FindFileByName(dependency) == nullptr) return false;
      }
      EXPECT_NE(pool.BuildFile(*file), nullptr) << file->name();
      return true;
    });
    if (left.size() == before) {
      ADD_FAILURE() << "reflection left out a file that " << left.front()->name() << " imports";
      return;
    }
  }
}

// A call of `method` with the serialized request, as a tool without the generated code makes it.
grpc::Status RawCall(const std::shared_ptr<grpc::Channel>& channel, const std::string& method,
                     const std::string& request, std::string& reply) {
  grpc::GenericStub stub(channel);
  grpc::ClientContext context;
  context.set_deadline(Soon());
  grpc::Slice slice(request);
  grpc::ByteBuffer sent(&slice, 1), received;
  std::promise<grpc::Status> done;
  stub.UnaryCall(&context, method, grpc::StubOptions(), &sent, &received,
                 [&](grpc::Status status) { done.set_value(std::move(status)); });
  const grpc::Status status = done.get_future().get();
  std::vector<grpc::Slice> slices;
  if (status.ok() && received.Dump(&slices).ok()) {
    for (const auto& s : slices) reply.append(reinterpret_cast<const char*>(s.begin()), s.size());
  }
  return status;
}

using StandardServicesTest = sandboxtest::SandboxProcessTest;

// Health checks say SERVING for the server and the manager service; reflection lists the
// services and gives the schema, with which a login is made without the generated code.
TEST_F(StandardServicesTest, HealthAndReflectionServeToolsWithoutTheSchema) {
  const testkit::RunResult sandbox = Serve({}, {}, [&](int) {
    const auto channel = grpc::CreateChannel("localhost:7926", grpc::InsecureChannelCredentials());
    const auto health = Health::NewStub(channel);
    EXPECT_EQ(HealthOf(*health, ""), "SERVING");
    EXPECT_EQ(HealthOf(*health, "manager.KelvManager"), "SERVING");
    EXPECT_EQ(HealthOf(*health, "no.such.Service"),
              "failed: " + std::to_string(grpc::StatusCode::NOT_FOUND));

    const auto reflection = ServerReflection::NewStub(channel);
    const Reflected schema = Reflect(*reflection);
    EXPECT_EQ(schema.services, (std::set<std::string>{"grpc.health.v1.Health",
                                                      "grpc.reflection.v1alpha.ServerReflection",
                                                      "manager.KelvManager"}));
    google::protobuf::DescriptorPool pool;
    Build(pool, schema.files);
    const auto* service = pool.FindServiceByName("manager.KelvManager");
    ASSERT_NE(service, nullptr);
    EXPECT_NE(service->FindMethodByName("MfaLogin"), nullptr);
    const auto* login = service->FindMethodByName("AdminUserLogin");
    ASSERT_NE(login, nullptr);

    google::protobuf::DynamicMessageFactory factory(&pool);
    std::unique_ptr<google::protobuf::Message> request(
        factory.GetPrototype(login->input_type())->New());
    const auto* fields = login->input_type();
    request->GetReflection()->SetString(request.get(), fields->FindFieldByName("username"),
                                        "admin");
    request->GetReflection()->SetString(request.get(), fields->FindFieldByName("password"),
                                        "Admin.2026");
    std::string bytes;
    const grpc::Status status = RawCall(channel, "/manager.KelvManager/AdminUserLogin",
                                        request->SerializeAsString(), bytes);
    ASSERT_TRUE(status.ok()) << status.error_message();
    std::unique_ptr<google::protobuf::Message> reply(
        factory.GetPrototype(login->output_type())->New());
    ASSERT_TRUE(reply->ParseFromString(bytes));
    const auto* token = login->output_type()->FindFieldByName("access_token");
    ASSERT_NE(token, nullptr);
    EXPECT_TRUE(reply->GetReflection()->GetString(*reply, token).starts_with("sbx-access-"));
  });
  EXPECT_EQ(sandbox.status, 0) << sandbox.err;
}

}  // namespace
