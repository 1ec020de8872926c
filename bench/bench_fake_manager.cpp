// A fake manager for the whole-process benchmark: answers every call of the eight list methods
// with the same page of --rows entries (bench/rows.h), the two file exports with a file of
// --file-bytes bytes, and every other call with OK, until it receives SIGINT or SIGTERM. Prints
// "ready" once it listens on localhost:7926.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/rows.h"
#include "tests/support/fake_manager.h"

namespace {

// Text lines like those of an exported log or a batch file, `bytes` long.
std::string FileContent(long bytes) {
  std::string text;
  text.reserve(static_cast<size_t>(bytes));
  char line[128];
  for (long i = 0; static_cast<long>(text.size()) < bytes; ++i) {
    const int n = std::snprintf(line, sizeof line,
                                "user-%07ld,Xk3%07ldpQ!,regular,2027-01-01 00:00:00,group-%03ld\n",
                                i, i * 7919 % 10000000, i % 100);
    text.append(line, static_cast<size_t>(n));
  }
  text.resize(static_cast<size_t>(bytes));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  long rows = 10;
  long fileBytes = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) {
      rows = std::strtol(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--file-bytes") == 0 && i + 1 < argc) {
      fileBytes = std::strtol(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: %s [--rows N] [--file-bytes N]\n", argv[0]);
      return 2;
    }
  }
  if (rows < 0) rows = 0;
  if (fileBytes < 0) fileBytes = 0;
  const int n = static_cast<int>(rows);

  testkit::FakeManager fake;
  std::string sizes;
  const auto serve = [&](const char* method, const google::protobuf::Message& reply) {
    fake.AlwaysReply(method, reply);
    sizes.append(1, ' ').append(method).append(1, '=').append(std::to_string(reply.ByteSizeLong()));
  };
  serve("GetAdminUserList", bench::AdminList(n));
  serve("GetRegularUserList", bench::UserList(n));
  serve("GetUserGroupList", bench::UserGroupList(n));
  serve("GetNetworkList", bench::NetworkList(n));
  serve("GetNetworkGroupList", bench::NetworkGroupList(n));
  serve("GetServiceNodeList", bench::ServiceNodeList(n));
  serve("AuditGetLogList", bench::AuditLogList(n));
  serve("AuditGetTemplateList", bench::AuditTemplateList(n));
  if (fileBytes > 0) {
    const std::string content = FileContent(fileBytes);
    bench::Web::Audit::ExportFileResponse exported;
    exported.set_content(content);
    exported.set_mime_type("text/plain");
    exported.set_file_path("/var/lib/manager/export/audit_log.txt");
    serve("AuditExport", exported);
    bench::Web::RegularUser::CreateBatchContentResponse batch;
    batch.set_content(content);
    batch.set_mime_type("text/plain");
    batch.set_file_path("/var/lib/manager/export/user_batch.txt");
    serve("ExportRegularUserCreateFile", batch);
  }
  try {
    fake.Start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_fake_manager: %s\n", e.what());
    return 1;
  }
  std::printf("ready %ld rows; reply bytes:%s\n", rows, sizes.c_str());
  std::fflush(stdout);

  // SIGINT and SIGTERM end the process by their default action, which also works while Start
  // still waits for the port; the system then closes the port and releases the port lock.
  for (;;) pause();
}
