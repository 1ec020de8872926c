#include "manager/cmd/root.h"

#include <grpc/support/log.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/resource_quota.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "manager/cmd/commands.h"
#include "manager/cmd/completion.h"
#include "manager/cmd/decode_error.h"
#include "manager/cmd/output.h"
#include "utils/strings.h"

namespace redidore {

Stub* client = nullptr;

namespace {
constexpr const char* kTarget = "localhost:7926";
constexpr int kAttempts = 3;
// Eight times the largest reply the runtime accepts.
constexpr size_t kReplyMemory = 32 << 20;
}  // namespace

Result<std::unique_ptr<Stub>> initConn(const std::string& target) {
  grpc::ChannelArguments args;
  args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, 10 * 1000);
  args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 1000);
  args.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  args.SetInt(GRPC_ARG_ENABLE_RETRIES, 0);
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

// ------------------------------------------------------------------------------------ errors

namespace {

const char* CodeName(grpc::StatusCode code) {
  switch (code) {
    case grpc::StatusCode::OK: return "OK";
    case grpc::StatusCode::CANCELLED: return "Canceled";
    case grpc::StatusCode::UNKNOWN: return "Unknown";
    case grpc::StatusCode::INVALID_ARGUMENT: return "InvalidArgument";
    case grpc::StatusCode::DEADLINE_EXCEEDED: return "DeadlineExceeded";
    case grpc::StatusCode::NOT_FOUND: return "NotFound";
    case grpc::StatusCode::ALREADY_EXISTS: return "AlreadyExists";
    case grpc::StatusCode::PERMISSION_DENIED: return "PermissionDenied";
    case grpc::StatusCode::RESOURCE_EXHAUSTED: return "ResourceExhausted";
    case grpc::StatusCode::FAILED_PRECONDITION: return "FailedPrecondition";
    case grpc::StatusCode::ABORTED: return "Aborted";
    case grpc::StatusCode::OUT_OF_RANGE: return "OutOfRange";
    case grpc::StatusCode::UNIMPLEMENTED: return "Unimplemented";
    case grpc::StatusCode::INTERNAL: return "Internal";
    case grpc::StatusCode::UNAVAILABLE: return "Unavailable";
    case grpc::StatusCode::DATA_LOSS: return "DataLoss";
    case grpc::StatusCode::UNAUTHENTICATED: return "Unauthenticated";
    default: return nullptr;
  }
}

// Decodes the error body {"errorCode": <int>, "errorMsg": <text>}: keys match without regard to
// letter case, unknown keys are ignored, null decodes to an empty body. Returns false when the
// text is not such a body (not JSON, not an object, a field of the wrong type, trailing data).
bool DecodeErrorResponse(std::string_view text, std::string& errorMsg) {
  const auto doc = nlohmann::ordered_json::parse(text, nullptr, false);
  if (doc.is_discarded()) return false;
  if (doc.is_null()) return true;
  if (!doc.is_object()) return false;
  for (const auto& [key, value] : doc.items()) {
    if (value.is_null()) continue;
    if (EqualFold(key, "errorCode")) {
      if (value.is_number_unsigned()) {
        if (value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
      } else if (!value.is_number_integer()) {
        return false;
      }
    } else if (EqualFold(key, "errorMsg")) {
      if (!value.is_string()) return false;
      errorMsg = value.get<std::string>();
    }
  }
  return true;
}

}  // namespace

std::string GetGRPCErrorDesc(const grpc::Status& status) {
  if (status.ok()) return "";
  const std::string message = status.error_message();
  std::string_view text = message;
  constexpr std::string_view kMarker = "desc = ";
  if (auto pos = text.rfind(kMarker); pos != std::string_view::npos) {
    text.remove_prefix(pos + kMarker.size());
  }
  std::string errorMsg;
  if (DecodeErrorResponse(text, errorMsg)) return errorMsg;
  return std::string(text);
}

std::string FullErrorText(const grpc::Status& status) {
  const char* name = CodeName(status.error_code());
  const std::string code =
      name != nullptr ? name
                      : "Code(" + std::to_string(static_cast<int>(status.error_code())) + ")";
  return "rpc error: code = " + code + " desc = " + status.error_message();
}

// ------------------------------------------------------------------------------------ start-up

Command rootCmd("REDIDORE", "User management CLI",
                "A CLI application for managing users, authentication, and related operations.");
Command* userCmd = nullptr;
Command* adminCmd = nullptr;
Command* userGroupCmd = nullptr;
Command* networkCmd = nullptr;
Command* networkGroupCmd = nullptr;
Command* serviceNodeCmd = nullptr;
Command* auditCmd = nullptr;

namespace {

Command* AddGroup(const char* use, const char* shortDesc, const char* longDesc) {
  return &rootCmd.AddCommand(std::make_unique<Command>(use, shortDesc, longDesc));
}

void BuildTree() {
  rootCmd.AddCommand(newLoginCmd());
  rootCmd.AddCommand(newLogoutCmd());
  rootCmd.AddCommand(newResetPasswordCmd());
  rootCmd.AddCommand(newModifyPasswordCmd());
  rootCmd.AddCommand(newGetVersionCmd());

  userCmd = AddGroup(
      "user", "Manage users",
      "Commands for managing regular users including listing, deleting and batch creating");
  userCmd->AddCommand(newCreateUserCmd());
  userCmd->AddCommand(newCreateBatchCmd());
  userCmd->AddCommand(newDeleteUserCmd());
  userCmd->AddCommand(newListUserCmd());
  userCmd->AddCommand(newCreateUserAccessControlCmd());
  userCmd->AddCommand(newDeleteUserAcessControlCmd());
  userCmd->AddCommand(newGetRegularUserInfoCmd());
  adminCmd = AddGroup("admin", "Manage admins",
                      "Commands for managing admin users including creating, listing, deleting");
  adminCmd->AddCommand(newCreateAdminCmd());
  adminCmd->AddCommand(newDeleteAdminCmd());
  adminCmd->AddCommand(newListAdminCmd());
  adminCmd->AddCommand(newRetrieveAdminPasswordCmd());
  adminCmd->AddCommand(newModifyAdminEmailCmd());
  adminCmd->AddCommand(newGetAdminUserInfoCmd());
  userGroupCmd = AddGroup("user-group", "Manage user groups",
                          "Commands for managing user groups including creating, deleting, "
                          "listing and updating groups");
  userGroupCmd->AddCommand(newCreateUserGroupCmd());
  userGroupCmd->AddCommand(newDeleteUserGroupCmd());
  userGroupCmd->AddCommand(newListUserGroupCmd());
  userGroupCmd->AddCommand(newUpdateUserGroupCmd());
  networkCmd = AddGroup("network", "Manage networks",
                        "Commands for managing networks, including creating, deleting, listing "
                        "and add/remove server");
  networkCmd->AddCommand(newCreateNetworkCmd());
  networkCmd->AddCommand(newDeleteNetworkCmd());
  networkCmd->AddCommand(newUpdateNetworkCmd());
  networkCmd->AddCommand(newListNetworkCmd());
  networkGroupCmd = AddGroup("network-group", "Manage network groups",
                             "Commands for managing network groups, including creating, deleting "
                             ",listing, updating and add/remove network");
  networkGroupCmd->AddCommand(newCreateNetworkGroupCmd());
  networkGroupCmd->AddCommand(newDeleteNetworkGroupCmd());
  networkGroupCmd->AddCommand(newUpdateNetworkGroupCmd());
  networkGroupCmd->AddCommand(newListNetworkGroupCmd());
  serviceNodeCmd = AddGroup("service-node", "Manage service nodes",
                            "Commands for managing service nodes, including creating, deleting "
                            ",listing, updating and turn on/off");
  serviceNodeCmd->AddCommand(newListServiceNodeCmd());
  serviceNodeCmd->AddCommand(newUpdateServiceNodeCmd());
  serviceNodeCmd->AddCommand(newGetServiceNodeInfoCmd());
  serviceNodeCmd->AddCommand(newToggleServiceNodeCmd());
  serviceNodeCmd->AddCommand(newGetServiceNodeErrorInfoCmd());
  serviceNodeCmd->AddCommand(newClearServiceNodeErrorInfoCmd());
  serviceNodeCmd->AddCommand(newGetServiceNodeVersionCmd());
  auditCmd = AddGroup("audit", "Manage log audit",
                      "Commands for managing log audit, including overview and event/user/...");
  auditCmd->AddCommand(newGetAuditEventNumCmd());
  auditCmd->AddCommand(newGetAuditEventTrendCmd());
  auditCmd->AddCommand(newGetAuditEventDistributionCmd());
  auditCmd->AddCommand(newGetAuditRiskLevelDistributionCmd());
  auditCmd->AddCommand(newGetAuditUserDistributionCmd());
  auditCmd->AddCommand(newGetAuditTopUserCmd());
  auditCmd->AddCommand(newGetAuditTimeTrendCmd());
  auditCmd->AddCommand(newGetAuditLogCmd());
  auditCmd->AddCommand(newExportAuditLogCmd());
  auditCmd->AddCommand(newGetAuditTemplatesCmd());
  auditCmd->AddCommand(newAuditCreateTemplateCmd());
  auditCmd->AddCommand(newAuditUpdateTemplateCmd());
  auditCmd->AddCommand(newAuditDeleteTemplateCmd());
  AddHelpCommand(rootCmd);
  rootCmd.AddCommand(newCompletionCmd(rootCmd));
  rootCmd.AddCommand(newCompleteNamesCmd());
  rootCmd.AddCommand(newManPageCmd(rootCmd));
}

void DiscardGrpcLog(gpr_log_func_args*) {}

}  // namespace

void SilenceLibraries() {
  gpr_set_log_function(DiscardGrpcLog);
  gpr_set_log_verbosity(GPR_LOG_SEVERITY_ERROR);
  WatchDecodeFailures();
}

MaybeError StartUp() {
  auto stub = NewClient();
  if (!stub) return stub.error();
  client = *stub;
  BuildTree();
  return {};
}

}  // namespace redidore
