// What the sandbox's state database costs a call: the sandbox served in this process on
// localhost:7926 (under the port lock), called from one channel, one call after another. A
// change is CreateRegularUser followed by DeleteRegularUser of the same user (both timed), a
// read GetRegularUserList page 1 of 50. Prints medians in milliseconds and the ratios:
//   change at 10,000 users and a full audit history / change at the seeded state  (target <= 2)
//   read with the state database / the same read without it                       (target <= 1.2)
// and, with --growth, the cost of a change and of a read while 10,000 users are created one
// after another with the state database, a read every 10 changes.
//
// Usage: sandbox_state_bench [--growth] [--calls N]

#include <grpcpp/grpcpp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "proto/manager/manager.grpc.pb.h"
#include "sandbox/port_lock.h"
#include "sandbox/rules.h"
#include "sandbox/sandbox.h"
#include "sandbox/state_db.h"
#include "utils/clock.h"

namespace {

using WM = manager::WebManager;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The pairs of seeded rows, in memory and with the database, that the read's ratio is taken
// from.
constexpr int kReadRounds = 15;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The seeded state with `users` more users and, when `fullHistory`, a history at its bound.
sandbox::State Grown(size_t users, bool fullHistory) {
  sandbox::State s = sandbox::Seed(redidore::UnixNow());
  for (size_t i = 0; s.users.size() < users; ++i) {
    sandbox::User u;
    u.username = "grown" + std::to_string(i);
    u.password = "Grown.2026";
    u.userType = "regular";
    u.createTime = "2026-01-01 00:00:00";
    s.users.push_back(std::move(u));
  }
  if (fullHistory) {
    const sandbox::AuditLimits limits;
    const sandbox::AuditRecord model = s.audit.back();
    while (s.audit.size() < limits.records) {
      sandbox::AuditRecord r = model;
      r.id = s.nextAudit++;
      r.username = "admin";
      r.userType = "networkAdmin";
      r.operation = "GetRegularUserList";
      r.overview = "GetRegularUserList succeeded";
      r.detail = "GetRegularUserList by admin";
      r.ok = true;
      s.audit.push_back(std::move(r));
    }
  }
  return s;
}

class Bench {
 public:
  // Serves `state`, with a state database at `path` when it is not empty.
  Bench(sandbox::State state, const std::string& path) {
    sandbox::Options options;
    if (!path.empty()) {
      auto opened = sandbox::StateStore::Open(path, state);
      if (!opened) {
        std::fprintf(stderr, "sandbox_state_bench: %s\n", opened.error().message.c_str());
        std::exit(1);
      }
      options.store = std::move(opened->store);
      state = std::move(opened->state);
    }
    server_ = std::make_unique<sandbox::Sandbox>(options, std::move(state));
    if (auto error = server_->Start()) {
      std::fprintf(stderr, "sandbox_state_bench: %s\n", error->message.c_str());
      std::exit(1);
    }
    stub_ = manager::KelvManager::NewStub(
        grpc::CreateChannel("localhost:7926", grpc::InsecureChannelCredentials()));
    WM::AdminUser::LoginRequest login;
    login.set_username("admin");
    login.set_password("Admin.2026");
    WM::AdminUser::LoginResponse reply;
    grpc::ClientContext context;
    if (!stub_->AdminUserLogin(&context, login, &reply).ok()) {
      std::fprintf(stderr, "sandbox_state_bench: the login failed\n");
      std::exit(1);
    }
    token_ = reply.access_token();
  }

  double Create(const std::string& name) {
    WM::RegularUser::CreateRequest q;
    q.set_username(name);
    q.set_password("Bench.2026");
    q.set_user_type("regular");
    manager::Empty r;
    return Time([&](grpc::ClientContext& c) { return stub_->CreateRegularUser(&c, q, &r); });
  }

  double Delete(const std::string& name) {
    WM::RegularUser::Username q;
    q.set_username(name);
    manager::Empty r;
    return Time([&](grpc::ClientContext& c) { return stub_->DeleteRegularUser(&c, q, &r); });
  }

  double Read() {
    WM::RegularUser::ListFilterRequest q;
    q.set_page(1);
    q.set_page_size(50);
    WM::RegularUser::ListFilterResponse r;
    return Time([&](grpc::ClientContext& c) { return stub_->GetRegularUserList(&c, q, &r); });
  }

  // Medians of `calls` changes (a creation and its deletion each) and of `calls` reads.
  std::pair<double, double> Measure(int calls) {
    std::vector<double> changes, reads;
    for (int i = 0; i < calls; ++i) {
      const std::string name = "bench" + std::to_string(i);
      changes.push_back(Create(name));
      changes.push_back(Delete(name));
      reads.push_back(Read());
    }
    return {Median(changes), Median(reads)};
  }

 private:
  double Time(const std::function<grpc::Status(grpc::ClientContext&)>& call) {
    grpc::ClientContext context;
    context.AddMetadata("authorization", token_);
    const auto start = Clock::now();
    const grpc::Status status = call(context);
    const double ms = Ms(Clock::now() - start);
    if (!status.ok()) {
      std::fprintf(stderr, "sandbox_state_bench: a call failed: %s\n",
                   status.error_message().c_str());
      std::exit(1);
    }
    return ms;
  }

  std::unique_ptr<sandbox::Sandbox> server_;
  std::unique_ptr<manager::KelvManager::Stub> stub_;
  std::string token_;
};

std::uintmax_t FileBytes(const std::string& path) {
  std::uintmax_t total = 0;
  for (const char* suffix : {"", "-wal"}) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path + suffix, error);
    if (!error) total += size;
  }
  return total;
}

void Ratio(const char* label, double n, double d, double target) {
  const double r = d > 0 ? n / d : 0;
  std::printf("  %-58s %7.3f   target <= %.2f  %s\n", label, r, target,
              r <= target ? "PASS" : "MISS");
}

}  // namespace

int main(int argc, char** argv) {
  bool growth = false;
  int calls = 300;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--growth") == 0) {
      growth = true;
    } else if (std::strcmp(argv[i], "--calls") == 0 && i + 1 < argc) {
      calls = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: sandbox_state_bench [--growth] [--calls N]\n");
      return 2;
    }
  }
  auto lock = sandbox::LockPort(/*wait=*/true);
  if (!lock) {
    std::fprintf(stderr, "sandbox_state_bench: %s\n", lock.error().message.c_str());
    return 1;
  }
  char pattern[] = "/tmp/redidore-sandbox-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;

  const sandbox::State seeded = sandbox::Seed(redidore::UnixNow());
  // 9,999 users, so that each change makes 10,000.
  const sandbox::State grown = Grown(sandbox::kMaxUsers - 1, true);
  const sandbox::State users = Grown(sandbox::kMaxUsers - 1, false);
  const sandbox::State history = Grown(0, true);
  struct Row {
    const char* name;
    const sandbox::State* state;
    bool store;
    double change = 0, read = 0;
  } rows[] = {
      {"seeded, in memory", &seeded, false},
      {"seeded, state database", &seeded, true},
      {"10,000 users + full history, in memory", &grown, false},
      {"10,000 users + full history, state database", &grown, true},
      {"10,000 users, in memory", &users, false},
      {"10,000 users, state database", &users, true},
      {"full history, in memory", &history, false},
      {"full history, state database", &history, true},
  };
  std::printf(
      "== sandbox state database: medians of %d changes (a creation and a deletion each) "
      "and %d reads on one channel\n",
      calls, calls);
  std::printf("  %-46s %10s %10s %12s\n", "state", "change ms", "read ms", "database");
  int n = 0;
  // Measures `row`, and gives the size its database reached.
  const auto measure = [&](Row& row) {
    const std::string path = row.store ? dir + "/state-" + std::to_string(n++) + ".db" : "";
    {
      Bench bench(*row.state, path);
      std::tie(row.change, row.read) = bench.Measure(calls);
    }
    std::uintmax_t bytes = 0;
    if (row.store) {
      bytes = FileBytes(path);
      for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    }
    return bytes;
  };
  for (auto& row : rows) {
    const std::uintmax_t bytes = measure(row);
    char size[32] = "-";
    if (row.store) std::snprintf(size, sizeof size, "%.2f MB", bytes / 1e6);
    std::printf("  %-46s %10.3f %10.3f %12s\n", row.name, row.change, row.read, size);
  }
  // A read costs about 0.2 ms, and the machine's pace drifts by more than the database's part
  // between two rows: the seeded pair is measured again, one right after the other, and the
  // ratio is the median of the pairs'.
  std::vector<double> readRatios{rows[1].read / rows[0].read};
  for (int round = 1; round < kReadRounds; ++round) {
    Row plain = rows[0], stored = rows[1];
    measure(plain);
    measure(stored);
    readRatios.push_back(stored.read / plain.read);
  }
  const auto [fewest, most] = std::minmax_element(readRatios.begin(), readRatios.end());
  const double lowest = *fewest, highest = *most;
  std::printf("\n  ratios:\n");
  Ratio("change at 10,000 users + full history / at the seeded state", rows[3].change,
        rows[1].change, 2.0);
  std::printf("  %-58s %7.3f   (the same at 10,000 users and the seeded history)\n",
              "  of which without the full history", rows[5].change / rows[1].change);
  std::printf("  %-58s %7.3f   (a full history in memory / the seeded history in memory)\n",
              "  the full history alone, without the state database",
              rows[6].change / rows[0].change);
  Ratio("read with the state database / without (seeded)", Median(readRatios), 1.0, 1.2);
  std::printf("  %-58s %7s   (the median of %d pairs, %.3f to %.3f)\n", "", "", kReadRounds, lowest,
              highest);
  Ratio("read with the state database / without (10,000 users)", rows[3].read, rows[2].read, 1.2);

  if (growth) {
    std::printf(
        "\n== 10,000 users created one after another, a read every 10 changes (medians "
        "of 50 changes and 20 reads from each mark)\n");
    const size_t marks[] = {0, 1000, sandbox::kMaxUsers - 50};
    double cost[2][3][2] = {};  // [store][mark][change, read]
    std::uintmax_t bytes[3] = {};
    for (int store = 0; store < 2; ++store) {
      const std::string path = store ? dir + "/growth.db" : "";
      Bench bench(seeded, path);
      std::vector<double> at[3][2];
      size_t held = seeded.users.size();
      for (size_t i = 0; held < sandbox::kMaxUsers; ++i, ++held) {
        for (int m = 0; m < 3; ++m) {
          if (held == marks[m] || (m == 0 && i == 0)) bytes[m] = store ? FileBytes(path) : 0;
        }
        const double change = bench.Create("g" + std::to_string(i));
        const double read = i % 10 == 0 ? bench.Read() : -1;
        for (int m = 0; m < 3; ++m) {
          const size_t from = m == 0 ? seeded.users.size() : marks[m];
          if (held < from || held >= from + 200) continue;
          if (held < from + 50) at[m][0].push_back(change);
          if (read >= 0) at[m][1].push_back(read);
        }
      }
      for (int m = 0; m < 3; ++m) {
        cost[store][m][0] = Median(at[m][0]);
        cost[store][m][1] = Median(at[m][1]);
      }
    }
    std::printf("  %-12s %12s %12s %12s %20s\n", "users held", "database", "a change", "a read",
                "in memory: c / r");
    for (int m = 0; m < 3; ++m) {
      std::printf("  %-12zu %9.2f MB %9.3f ms %9.3f ms %10.3f / %.3f ms\n",
                  m == 0 ? seeded.users.size() : marks[m], bytes[m] / 1e6, cost[1][m][0],
                  cost[1][m][1], cost[0][m][0], cost[0][m][1]);
    }
  }
  std::filesystem::remove_all(dir);
  lock->Release();
  return 0;
}
