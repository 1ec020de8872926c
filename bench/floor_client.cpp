// The floor of the whole-process benchmark: the least a client can do for one of the list
// commands. It opens the plaintext channel with the same keepalive settings, reads the token
// file, makes the list's one call with the authorization metadata and the request the command
// sends by default, and prints what the command prints (floor_print.h), then ends without
// tearing anything down. No command framework, no pause.
//
// Usage: floor_client LIST [PAGE_SIZE]   (LIST: admin, user, user-group, network,
//                                         network-group, service-node, audit-log,
//                                         audit-templates; PAGE_SIZE default 50)

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

#include "bench/floor_print.h"
#include "proto/manager/manager.grpc.pb.h"

namespace {

using Web = manager::WebManager;
using Stub = manager::KelvManager::Stub;

[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "floor_client: %s\n", message.c_str());
  std::fflush(stderr);
  _exit(1);
}

std::string AccessToken() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) Die("HOME is not set");
  std::ifstream in(std::string(home) + "/.config/VURUZIVU/tokens.json");
  if (!in) Die("no token file");
  std::stringstream text;
  text << in.rdbuf();
  const auto doc = nlohmann::json::parse(text.str(), nullptr, false);
  if (!doc.is_object() || !doc.contains("access_token") || !doc["access_token"].is_string()) {
    Die("bad token file");
  }
  return doc["access_token"].get<std::string>();
}

void Write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

template <typename Request, typename Reply>
Reply Call(Stub& stub, grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Reply*),
           const Request& request) {
  grpc::ClientContext context;
  context.AddMetadata("authorization", AccessToken());
  Reply reply;
  const grpc::Status status = (stub.*method)(&context, request, &reply);
  if (!status.ok()) Die(status.error_message());
  return reply;
}

template <typename Request>
Request Paged(uint64_t pageSize) {
  Request request;
  request.set_page(1);
  request.set_page_size(pageSize);
  return request;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) Die("usage: floor_client LIST [PAGE_SIZE]");
  const std::string_view list = argv[1];
  const uint64_t pageSize = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 50;

  grpc::ChannelArguments args;
  args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, 10 * 1000);
  args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 1000);
  args.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  Stub stub(grpc::CreateCustomChannel("localhost:7926", grpc::InsecureChannelCredentials(), args));

  if (list == "admin") {
    const auto reply =
        Call(stub, &Stub::GetAdminUserList, Paged<Web::AdminUser::ListFilterRequest>(pageSize));
    floorprint::AdminList(reply, pageSize, Write);
  } else if (list == "user") {
    const auto reply =
        Call(stub, &Stub::GetRegularUserList, Paged<Web::RegularUser::ListFilterRequest>(pageSize));
    floorprint::UserList(reply, pageSize, Write);
  } else if (list == "user-group") {
    const auto reply =
        Call(stub, &Stub::GetUserGroupList, Paged<Web::UserGroup::ListFilterRequest>(pageSize));
    floorprint::UserGroupList(reply, pageSize, Write);
  } else if (list == "network") {
    const auto reply =
        Call(stub, &Stub::GetNetworkList, Paged<Web::Network::ListFilterRequest>(pageSize));
    floorprint::NetworkList(reply, pageSize, Write);
  } else if (list == "network-group") {
    const auto reply = Call(stub, &Stub::GetNetworkGroupList,
                            Paged<Web::NetworkGroup::ListFilterRequest>(pageSize));
    floorprint::NetworkGroupList(reply, pageSize, Write);
  } else if (list == "service-node") {
    const auto reply =
        Call(stub, &Stub::GetServiceNodeList, Paged<Web::ServiceNode::ListFilterRequest>(pageSize));
    floorprint::ServiceNodeList(reply, pageSize, Write);
  } else if (list == "audit-log") {
    // The default filters: every user type, event type and risk level, the last three days.
    auto request = Paged<Web::Audit::ListFilterRequest>(pageSize);
    request.add_user_types("all");
    request.add_event_types("all");
    request.add_risk_levels("all");
    request.mutable_time_range()->set_type("threeDay");
    const auto reply = Call(stub, &Stub::AuditGetLogList, request);
    floorprint::AuditLogList(reply, pageSize, Write);
  } else if (list == "audit-templates") {
    const auto reply = Call(stub, &Stub::AuditGetTemplateList, manager::Empty());
    floorprint::AuditTemplateList(reply, Write);
  } else {
    Die("unknown list " + std::string(list));
  }
  std::fflush(stdout);
  _exit(0);
}
