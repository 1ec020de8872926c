// The sandbox under callers who do not play along: one that opens many calls and never reads
// their replies.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

#include "tests/e2e/sandbox_test.h"

namespace sandboxtest {
namespace {

using WM = manager::WebManager;
using Stub = manager::KelvManager::Stub;

// The calls a connection may have open at once.
constexpr int kOpenCalls = 16;

// An HTTP/2 frame.
std::string Frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream,
                  const std::string& payload) {
  std::string frame;
  const auto size = static_cast<std::uint32_t>(payload.size());
  frame += static_cast<char>(size >> 16);
  frame += static_cast<char>(size >> 8);
  frame += static_cast<char>(size);
  frame += static_cast<char>(type);
  frame += static_cast<char>(flags);
  for (int shift = 24; shift >= 0; shift -= 8) frame += static_cast<char>(stream >> shift);
  return frame + payload;
}

// A header field as an HPACK literal that is not indexed, its name and value under 127 bytes.
std::string Field(const std::string& name, const std::string& value) {
  return std::string(1, '\0') + static_cast<char>(name.size()) + name +
         static_cast<char>(value.size()) + value;
}

// A caller on a raw connection with a 4 KiB receive buffer that announces a stream window of 0
// bytes, so that no reply can reach it, and never reads.
class Unread {
 public:
  Unread() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(7926);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // The preface and settings: no push, a stream window of 0. It never reads the server's
    // settings, and so never acknowledges them.
    const std::string settings("\x00\x02\x00\x00\x00\x00\x00\x04\x00\x00\x00\x00", 12);
    Send("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" + Frame(4, 0, 0, settings));
  }
  ~Unread() { close(fd_); }

  bool connected() const { return connected_; }

  // Opens `calls` calls of `method` with `request`, under `token`.
  void Call(int calls, const std::string& method, const google::protobuf::Message& request,
            const std::string& token) {
    const std::string headers = Field(":method", "POST") + Field(":scheme", "http") +
                                Field(":path", "/manager.KelvManager/" + method) +
                                Field(":authority", "localhost:7926") +
                                Field("content-type", "application/grpc") +
                                Field("te", "trailers") + Field("authorization", token);
    const std::string body = request.SerializeAsString();
    std::string message(1, '\0');
    for (int shift = 24; shift >= 0; shift -= 8) {
      message += static_cast<char>(body.size() >> shift);
    }
    message += body;
    std::string frames;
    for (int i = 0; i < calls; ++i) {
      frames += Frame(1, 4, next_, headers) + Frame(0, 1, next_, message);
      next_ += 2;
    }
    Send(frames);
  }

 private:
  void Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  int fd_ = -1;
  bool connected_ = false;
  std::uint32_t next_ = 1;
};

int Threads() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  return -1;
}

// How many calls of `method` the console shows, and how many ended with `outcome`.
size_t Shown(const std::vector<std::string>& log, const std::string& method,
             const std::string& outcome = "") {
  return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
    return line.find("  " + method + "  ") != std::string::npos &&
           line.find("-> " + outcome) != std::string::npos;
  }));
}

// A caller who opens a hundred calls of large replies on one connection and reads none of them
// has a few served, so holding as few replies and threads, the others refused; nobody else waits.
TEST_F(SandboxTest, ACallerWhoNeverReadsStallsNoOne) {
  const std::string token = Token("admin", "Admin.2026");
  manager::Empty none;
  WM::AdminUser::InfoResponse info;
  // A thousand records in the history, for replies of some 250 KB.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(Call(&Stub::GetAdminUserInfo, none, info, token).ok());
  }
  const int before = Threads();

  WM::Audit::ListFilterRequest log;
  log.set_page(1);
  log.set_page_size(1000);
  Unread slow;
  ASSERT_TRUE(slow.connected());
  slow.Call(100, "AuditGetLogList", log, token);
  for (int i = 0; i < 3000 && Shown(Log(), "AuditGetLogList") < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(Shown(Log(), "AuditGetLogList"), 100u);
  EXPECT_EQ(Shown(Log(), "AuditGetLogList", "OK"), static_cast<size_t>(kOpenCalls));
  EXPECT_EQ(Shown(Log(), "AuditGetLogList", "ResourceExhausted"), 100u - kOpenCalls);

  // Everyone else is served as usual, meanwhile.
  for (int caller = 0; caller < 4; ++caller) {
    grpc::ChannelArguments args;
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    const auto stub = manager::KelvManager::NewStub(
        grpc::CreateCustomChannel("localhost:7926", grpc::InsecureChannelCredentials(), args));
    for (int i = 0; i < 25; ++i) {
      grpc::ClientContext context;
      context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
      context.AddMetadata("authorization", token);
      ASSERT_TRUE(stub->GetAdminUserInfo(&context, none, &info).ok());
    }
  }
  EXPECT_LE(Threads(), before + kOpenCalls + 4);
}

}  // namespace
}  // namespace sandboxtest
