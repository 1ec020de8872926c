/*
 * Runs an in-process gRPC server that takes manager calls as raw bytes, records them and answers
 * from a script. For each call, Service makes a Reactor, which reads one request, passes it to
 * Take and sends back the answer Take picks. Take can run on the server's threads while a test
 * scripts and inspects from its own, so the queues, standing answers, actions and record share
 * mu_. Stop leaves all four alone, so a fake started again carries on with them.
 */
#include "tests/support/fake_manager.h"

#include <grpcpp/generic/async_generic_service.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>

#include <chrono>
#include <stdexcept>

#include "proto/manager/manager.grpc.pb.h"
#include "proto/manager/manager.pb.h"
#include "sandbox/port_lock.h"

namespace testkit {

namespace {

constexpr std::string_view kPrefix = "/manager.KelvManager/";

const google::protobuf::MethodDescriptor& MethodOf(const std::string& name) {
  // Naming the schema file's table links it in, which registers the service's descriptor.
  static const void* volatile schema = &descriptor_table_proto_2fmanager_2fmanager_2eproto;
  (void)schema;
  // The lookup goes through the compiled-in schema, so the accepted names follow the schema and no
  // list is kept here.
  const auto* service = google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(
      manager::KelvManager::service_full_name());
  const auto* method = service == nullptr ? nullptr : service->FindMethodByName(name);
  if (method == nullptr) {
    throw std::invalid_argument("the manager service has no method named \"" + name + "\"");
  }
  return *method;
}

// Hands its argument back so that a map can be indexed with the checked name in one expression; a
// misspelt name throws before any entry is made.
const std::string& Checked(const std::string& method) {
  MethodOf(method);
  return method;
}

// Serves one call and owns itself: CreateReactor allocates it and OnDone, the last callback gRPC
// makes, deletes it.
class Reactor : public grpc::ServerGenericBidiReactor {
 public:
  Reactor(grpc::GenericCallbackServerContext* context, FakeManager* fake)
      : context_(context), fake_(fake) {
    StartRead(&request_);
  }

  void OnReadDone(bool ok) override {
    if (!ok) {
      Finish(grpc::Status(grpc::StatusCode::INTERNAL, "no request"));
      return;
    }
    Request request;
    request.method = context_->method();
    // The path "/manager.KelvManager/AdminUserLogin" becomes "AdminUserLogin", the form the script
    // is keyed by. A path of another service stays whole and so matches no scripted name.
    if (request.method.starts_with(kPrefix)) request.method.erase(0, kPrefix.size());
    std::vector<grpc::Slice> slices;
    if (request_.Dump(&slices).ok()) {
      // The message may arrive in several slices, which are joined in order. If the dump fails,
      // the request is still recorded, with an empty body.
      for (const auto& slice : slices) {
        request.body.append(reinterpret_cast<const char*>(slice.begin()), slice.size());
      }
    }
    request.peer = context_->peer();
    const auto& metadata = context_->client_metadata();
    if (auto it = metadata.find("authorization"); it != metadata.end()) {
      request.authorization = std::string(it->second.data(), it->second.size());
    }
    FakeManager::Answer answer = fake_->Take(std::move(request));
    // An empty body alone does not mean "no message": an empty protobuf message encodes to zero
    // bytes. So OK with "" goes out as an empty message below, while a failure with "" or a
    // noMessage answer sends only the status.
    if (answer.noMessage || (!answer.status.ok() && answer.body.empty())) {
      Finish(answer.status);
      return;
    }
    grpc::Slice slice(answer.body);
    response_ = grpc::ByteBuffer(&slice, 1);
    StartWriteAndFinish(&response_, grpc::WriteOptions(), answer.status);
  }

  void OnDone() override { delete this; }

 private:
  grpc::GenericCallbackServerContext* context_;
  FakeManager* fake_;
  grpc::ByteBuffer request_;
  // A member and not a local, because the buffer must outlive OnReadDone until the write has
  // completed.
  grpc::ByteBuffer response_;
};

}  // namespace

class FakeManager::Service : public grpc::CallbackGenericService {
 public:
  explicit Service(FakeManager* fake) : fake_(fake) {}
  grpc::ServerGenericBidiReactor* CreateReactor(
      grpc::GenericCallbackServerContext* context) override {
    return new Reactor(context, fake_);
  }

 private:
  FakeManager* fake_;
};

FakeManager::FakeManager() : service_(std::make_unique<Service>(this)) {}

void FakeManager::Start() {
  // The port is fixed, so every fake in this network namespace (tests of other build trees, the
  // benchmark fake, the sandbox) takes turns through the port lock. The lock is held from the
  // first start to the destruction, so that a test that stops its manager still has the port to
  // itself.
  if (lock_ == nullptr) {
    // Waits until the present holder lets go, so a second fake alive in the same process would
    // wait for the first.
    auto lock = sandbox::LockPort(/*wait=*/true);
    if (!lock)
      throw std::runtime_error("the fake manager cannot take its port lock: " +
                               lock.error().message);
    lock_ = std::make_unique<sandbox::PortLock>(std::move(*lock));
  }
  grpc::ServerBuilder builder;
  // Without SO_REUSEPORT a second server on the port fails to start instead of sharing the calls.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  builder.AddListeningPort("localhost:7926", grpc::InsecureServerCredentials());
  builder.RegisterCallbackGenericService(service_.get());
  server_ = builder.BuildAndStart();
  if (server_ == nullptr) throw std::runtime_error("the fake manager cannot listen on port 7926");
}

void FakeManager::Stop() {
  if (server_ != nullptr) {
    // Calls still open after one second are cancelled, so a stuck client cannot hold up Wait for
    // good.
    server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1));
    server_->Wait();
    server_.reset();
  }
}

// The server goes before the lock, so that the next holder of the lock finds the port free.
FakeManager::~FakeManager() {
  Stop();
  lock_.reset();  // releases the lock
}

void FakeManager::Reply(const std::string& method, const google::protobuf::Message& reply) {
  ReplyBytes(method, reply.SerializeAsString());
}

void FakeManager::ReplyBytes(const std::string& method, std::string bytes) {
  std::lock_guard lock(mu_);
  // Answers queue up: two replies scripted for one method serve its first and second call.
  script_[Checked(method)].push_back({grpc::Status::OK, std::move(bytes)});
}

void FakeManager::ReplyNothing(const std::string& method) {
  std::lock_guard lock(mu_);
  script_[Checked(method)].push_back({grpc::Status::OK, "", /*noMessage=*/true});
}

void FakeManager::Fail(const std::string& method, grpc::StatusCode code, std::string message,
                       std::string body) {
  std::lock_guard lock(mu_);
  script_[Checked(method)].push_back({grpc::Status(code, std::move(message)), std::move(body)});
}

void FakeManager::AlwaysReply(const std::string& method, const google::protobuf::Message& reply) {
  std::lock_guard lock(mu_);
  // Replaces an earlier standing answer and leaves the queue alone, so scripted answers still go
  // first.
  standing_[Checked(method)] = {grpc::Status::OK, reply.SerializeAsString()};
}

void FakeManager::OnRequest(const std::string& method, std::function<void()> action) {
  std::lock_guard lock(mu_);
  // Keeps one action per method; a later one replaces it.
  actions_[Checked(method)] = std::move(action);
}

FakeManager::Answer FakeManager::Take(Request request) {
  std::lock_guard lock(mu_);
  // The action runs with mu_ held, and std::mutex is not recursive: an action must not call the
  // fake's scripting or inspecting methods, or it deadlocks. The request is not in the record yet
  // at this point.
  if (auto it = actions_.find(request.method); it != actions_.end()) it->second();
  auto& queue = script_[request.method];
  // Both lookups come before the move below, which empties request.method. Indexing script_ makes
  // an empty queue for a method without a script, which then counts as used up.
  const auto standing = standing_.find(request.method);
  requests_.push_back(std::move(request));
  if (queue.empty()) {
    return standing != standing_.end() ? standing->second : Answer{grpc::Status::OK, ""};
  }
  Answer answer = std::move(queue.front());
  queue.pop_front();
  return answer;
}

std::vector<Request> FakeManager::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<Request> FakeManager::Requests(const std::string& method) const {
  // Without this check a misspelt name would give an empty list, which a test could take for
  // "never called".
  Checked(method);
  std::vector<Request> out;
  // Loops over the copy that the other overload makes under the lock, so the elements can be moved
  // out and no lock is taken here.
  for (auto& request : Requests()) {
    if (request.method == method) out.push_back(std::move(request));
  }
  return out;
}

std::vector<std::string> FakeManager::Methods() const {
  std::vector<std::string> out;
  for (const auto& request : Requests()) out.push_back(request.method);
  return out;
}

::testing::AssertionResult RequestIs(const Request& request, std::string_view expected) {
  const google::protobuf::Descriptor* type = MethodOf(request.method).input_type();
  // The generated factory gives the compiled class for a type known only at run time, so one
  // function serves every method of the service.
  const google::protobuf::Message* prototype =
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(type);
  std::unique_ptr<google::protobuf::Message> sent(prototype->New());
  std::unique_ptr<google::protobuf::Message> wanted(prototype->New());
  if (!sent->ParseFromString(request.body)) {
    return ::testing::AssertionFailure() << request.method << ": the request does not decode";
  }
  if (!google::protobuf::TextFormat::ParseFromString(std::string(expected), wanted.get())) {
    return ::testing::AssertionFailure() << "not a " << type->full_name() << ": " << expected;
  }
  std::string differences;
  google::protobuf::util::MessageDifferencer differencer;
  differencer.ReportDifferencesToString(&differences);
  // The order of the arguments sets the direction of the report: expected first, sent second.
  if (differencer.Compare(*wanted, *sent)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << request.method << " request differs (expected -> sent):\n"
                                       << differences;
}

}  // namespace testkit
