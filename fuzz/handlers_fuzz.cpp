// The sandbox's calls as any local user can send them: arbitrary request bytes for any method,
// from a caller logged in as one of the seeded admins or from nobody, through admission and the
// handler of a sandbox in this process, with or without a state file.
//
// An input is one byte of options (bit 0: a state file) and then up to kCalls calls, each
//   [method: 1 byte] [caller: 1 byte] [length: 2 bytes, little-endian] [request: length bytes]
// the method counted in manager.KelvManager's order, the caller one of kCallers. Each input
// starts from a new sandbox with the seeded state, so that an input alone shows what it does.
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "proto/manager/manager.grpc.pb.h"
#include "sandbox/sandbox.h"
#include "sandbox/state_db.h"

namespace {

constexpr size_t kCalls = 8;
// The callers: nobody, the three seeded admins, and a token that opens no session.
const char* const kCallers[] = {"", "fuzz-admin", "fuzz-ops", "fuzz-nodekeeper", "forged"};

// A folder of this process for the state file, removed at exit.
const std::string& StateFolder() {
  static const std::string* const folder = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "redidore-handlers-fuzz-XXXXXX").string();
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    std::atexit([] { std::filesystem::remove_all(StateFolder()); });
    return new std::string(pattern);  // kept past the exit handlers
  }();
  return *folder;
}

// A line of the console: one line, no character that a terminal acts on.
void CheckConsoleLine(const std::string& line) {
  FUZZ_CHECK(line.size() <= 2048);
  for (const char c : line) {
    const auto b = static_cast<unsigned char>(c);
    FUZZ_CHECK(b >= 0x20 && b != 0x7f);
  }
}

grpc::Status Call(grpc::GenericStub& stub, const std::string& method, const std::string& token,
                  const std::string& request) {
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
  if (!token.empty()) context.AddMetadata("authorization", token);
  grpc::Slice slice(request);
  grpc::ByteBuffer sent(&slice, 1), reply;
  std::promise<grpc::Status> done;
  stub.UnaryCall(&context, method, grpc::StubOptions(), &sent, &reply,
                 [&](grpc::Status status) { done.set_value(std::move(status)); });
  return done.get_future().get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The schema library's complaints about caller text (a string that is not UTF-8) are refusals
  // of the call, not findings.
  static const bool quiet = [] {
    google::protobuf::SetLogHandler(nullptr);
    return true;
  }();
  (void)quiet;
  sandbox::Options options;
  options.address.clear();  // in this process only
  options.fixedCode = "246810";
  options.log = CheckConsoleLine;
  sandbox::State state = sandbox::Seed(1767225600);  // 2026-01-01
  state.sessions["fuzz-admin"] = "admin";
  state.sessions["fuzz-ops"] = "ops";
  state.sessions["fuzz-nodekeeper"] = "nodekeeper";
  const bool stateFile = data[0] & 1;
  const std::string path = StateFolder() + "/state.db";
  if (stateFile) {
    // A new state database, written through at every call.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    auto opened = sandbox::StateStore::Open(path, state);
    FUZZ_CHECK(opened);
    options.store = std::move(opened->store);
    state = std::move(opened->state);
  }
  auto server = std::make_unique<sandbox::Sandbox>(options, std::move(state));
  options.store.reset();
  FUZZ_CHECK(!server->Start());
  grpc::GenericStub stub(server->InProcessChannel());
  // (The sandbox has the service's descriptor linked in once started.)
  const auto* service = google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(
      manager::KelvManager::service_full_name());
  FUZZ_CHECK(service != nullptr && service->method_count() > 0);

  size_t at = 1;
  for (size_t call = 0; call < kCalls && at + 4 <= size; ++call) {
    const auto* method = service->method(data[at] % service->method_count());
    const char* caller = kCallers[data[at + 1] % std::size(kCallers)];
    const size_t length = std::min<size_t>(data[at + 2] | data[at + 3] << 8, size - at - 4);
    const std::string request(reinterpret_cast<const char*>(data + at + 4), length);
    at += 4 + length;
    std::string path = "/";
    path.append(service->full_name()).append("/").append(method->name());
    const grpc::Status status = Call(stub, path, caller, request);
    // A refusal quotes a caller's value cut short: its message stays small.
    FUZZ_CHECK(status.error_message().size() <= 2048);
    FUZZ_CHECK(status.error_code() != grpc::StatusCode::UNKNOWN);
    FUZZ_CHECK(status.error_code() != grpc::StatusCode::DEADLINE_EXCEEDED);
  }
  server->Stop();
  const sandbox::State served = server->Snapshot();
  server.reset();
  if (stateFile) {
    // What the sandbox wrote, it reads back as it held it.
    auto kept = sandbox::StateStore::Open(path, sandbox::Seed(0));
    FUZZ_CHECK(kept);
    FUZZ_CHECK(sandbox::ToJson(kept->state) == sandbox::ToJson(served));
  }
  return 0;
}
