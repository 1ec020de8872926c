// The minimal server of the sandbox benchmark: a synchronous gRPC server of the manager's
// service, built from the same schema, that answers every login with a token and every
// GetRegularUserList with the reply in --reply FILE (the sandbox's own, captured by `load
// --capture`). Listens on localhost on a port of its choice and prints "ready PORT"; ends on
// SIGINT or SIGTERM.

#include <grpcpp/grpcpp.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "proto/manager/manager.grpc.pb.h"

namespace {

using WM = manager::WebManager;

class Minimal final : public manager::KelvManager::Service {
 public:
  explicit Minimal(WM::RegularUser::ListFilterResponse reply) : reply_(std::move(reply)) {}

  grpc::Status AdminUserLogin(grpc::ServerContext*, const WM::AdminUser::LoginRequest*,
                              WM::AdminUser::LoginResponse* r) override {
    r->set_access_token("minimal-token");
    return grpc::Status::OK;
  }

  grpc::Status GetRegularUserList(grpc::ServerContext*, const WM::RegularUser::ListFilterRequest*,
                                  WM::RegularUser::ListFilterResponse* r) override {
    *r = reply_;
    return grpc::Status::OK;
  }

 private:
  const WM::RegularUser::ListFilterResponse reply_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "--reply") {
    std::fprintf(stderr, "usage: minimal_server --reply FILE\n");
    return 2;
  }
  std::ifstream file(argv[2], std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  WM::RegularUser::ListFilterResponse reply;
  if (!file || !reply.ParseFromString(bytes.str())) {
    std::fprintf(stderr, "minimal_server: cannot read the reply in %s\n", argv[2]);
    return 1;
  }
  Minimal service(std::move(reply));
  grpc::ServerBuilder builder;
  int port = 0;
  builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
  builder.RegisterService(&service);
  const auto server = builder.BuildAndStart();
  if (server == nullptr || port == 0) {
    std::fprintf(stderr, "minimal_server: cannot listen\n");
    return 1;
  }
  std::printf("ready %d\n", port);
  std::fflush(stdout);
  for (;;) pause();
}
