// Configure-time check of whether the end-to-end tests can each have a network of their own:
// exits 0 when this process gets one in which it can listen on localhost:7926.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "tests/support/private_network.h"

int main() {
  if (auto error = testkit::EnterPrivateNetwork()) {
    std::puts(error->c_str());
    return 1;
  }
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(7926);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool listens = fd >= 0 &&
                       bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       listen(fd, 1) == 0;
  if (!listens) std::puts("cannot listen on localhost:7926 in the new network namespace");
  return listens ? 0 : 1;
}
