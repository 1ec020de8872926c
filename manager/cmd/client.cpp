#include "manager/cmd/client.h"

#include <grpc/support/log.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/resource_quota.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "manager/cmd/decode_error.h"
#include "manager/cmd/output.h"

namespace redidore {

Stub* client = nullptr;

namespace {
constexpr const char* kTarget = "localhost:7926";
constexpr int kAttempts = 3;
// Eight times the largest reply the runtime accepts.
constexpr size_t kReplyMemory = 32 << 20;
// The received metadata a call may carry: a status message of 64 KiB percent-encoded (up to three
// bytes for each of its own) with room to spare, where the runtime's default of 8 KiB loses a
// manager's error text of a few thousand characters beyond ASCII.
constexpr int kMetadataLimit = 256 << 10;
}  // namespace

Result<std::unique_ptr<Stub>> initConn(const std::string& target) {
  // Between calls (at a prompt) no thread of ours reads the connection: only the runtime's backup
  // poller does, every 5 s by default. A keepalive ping's acknowledgement then waits unread past
  // its 1 s timeout and the connection is dropped; polled every 500 ms, it is read in time. The
  // runtime takes this from its environment once, when it starts (with the first channel), and
  // nothing else is spent than a look at the sockets twice a second.
  setenv("GRPC_CLIENT_CHANNEL_BACKUP_POLL_INTERVAL_MS", "500", 1);
  grpc::ChannelArguments args;
  args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, 10 * 1000);
  args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 1000);
  args.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  args.SetInt(GRPC_ARG_ENABLE_RETRIES, 0);
  // Both the limit the client checks and the one it announces to the manager (the connection's
  // SETTINGS_MAX_HEADER_LIST_SIZE), which a server may respect by cutting a longer reply short.
  args.SetInt(GRPC_ARG_MAX_METADATA_SIZE, kMetadataLimit);
  // Replies above 4 MiB are refused, but only once they have arrived whole; a memory quota on
  // the channel makes the runtime give up on a far larger one (with "Buffers full") while it is
  // still coming in, so a hostile reply costs tens of megabytes, not its own size.
  static grpc::ResourceQuota quota("manager-client");
  quota.Resize(kReplyMemory);
  args.SetResourceQuota(quota);
  auto channel = grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), args);
  if (channel == nullptr) {
    const std::string err = "cannot create a channel to " + target;
    Print("grpc init error " + err + "\n");
    return Error{err};
  }
  return std::make_unique<Stub>(channel);
}

Result<Stub*> NewClient() {
  for (int attempt = 1;; ++attempt) {
    auto stub = initConn(kTarget);
    if (stub) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return stub->release();  // lives until the process exits
    }
    Print("Connection attempt " + std::to_string(attempt) + " failed: " + stub.error().message +
          "\n");
    FlushOutput();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (attempt == kAttempts) return stub.error();
  }
}

namespace {
void DiscardGrpcLog(gpr_log_func_args*) {}
}  // namespace

void SilenceLibraries() {
  gpr_set_log_function(DiscardGrpcLog);
  gpr_set_log_verbosity(GPR_LOG_SEVERITY_ERROR);
  WatchDecodeFailures();
}

}  // namespace redidore
