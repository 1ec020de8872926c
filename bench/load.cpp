// The load of the sandbox benchmark: N callers, each on a channel and connection of its own,
// calling for a fixed time. A read is GetRegularUserList page 1 of 50; with --changes P, P % of
// the calls are changes (a caller creates a user, then deletes the oldest one it created).
// Prints one line: "calls C ok O refused R per_s X p50_ms A p99_ms B".
//
// With --capture FILE it makes one read and writes the reply's bytes to FILE instead, for the
// minimal server to answer with.
//
// With --fill N it first adds N users in one batch (fill001...), so that the page a read gets
// is full in every run: the users a mix's changes add would otherwise make its reads longer
// than those of a run without changes, or of the reply captured for the minimal server.
//
// Usage: load --target HOST:PORT [--callers N] [--seconds S] [--changes P] [--capture FILE]
//             [--fill N]

#include <grpcpp/grpcpp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "proto/manager/manager.grpc.pb.h"

namespace {

using WM = manager::WebManager;
using Clock = std::chrono::steady_clock;

struct Options {
  std::string target;
  int callers = 1;
  double seconds = 3;
  int changes = 0;
  std::string capture;
  int fill = 0;
};

std::unique_ptr<manager::KelvManager::Stub> Connect(const std::string& target) {
  grpc::ChannelArguments args;
  // A connection of its own, not one shared with the other callers' channels.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  const auto channel = grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), args);
  // Connected before the first call, which then measures a call only.
  channel->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(10));
  return manager::KelvManager::NewStub(channel);
}

WM::RegularUser::ListFilterRequest Read() {
  WM::RegularUser::ListFilterRequest q;
  q.set_page(1);
  q.set_page_size(50);
  return q;
}

struct Tally {
  std::uint64_t ok = 0, refused = 0, other = 0;
  std::vector<float> ms;
};

void Caller(const Options& o, int index, const std::string& token, Clock::time_point end,
            Tally& tally) {
  const auto stub = Connect(o.target);
  const auto read = Read();
  std::mt19937 random(static_cast<unsigned>(index) * 7919u + 1u);
  std::deque<std::string> created;
  std::uint64_t serial = 0;
  while (Clock::now() < end) {
    grpc::ClientContext context;
    context.AddMetadata("authorization", token);
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
    // A connection that failed for a moment is made again rather than failing the call.
    context.set_wait_for_ready(true);
    const auto start = Clock::now();
    grpc::Status status;
    if (o.changes > 0 && static_cast<int>(random() % 100) < o.changes) {
      manager::Empty none;
      if (created.size() < 2) {
        WM::RegularUser::CreateRequest q;
        q.set_username("load-" + std::to_string(getpid()) + "-" + std::to_string(index) + "-" +
                       std::to_string(serial++));
        q.set_password("Load.2026");
        q.set_user_type("regular");
        status = stub->CreateRegularUser(&context, q, &none);
        if (status.ok()) created.push_back(q.username());
      } else {
        WM::RegularUser::Username q;
        q.set_username(created.front());
        status = stub->DeleteRegularUser(&context, q, &none);
        if (status.ok()) created.pop_front();
      }
    } else {
      WM::RegularUser::ListFilterResponse r;
      status = stub->GetRegularUserList(&context, read, &r);
    }
    const float ms = std::chrono::duration<float, std::milli>(Clock::now() - start).count();
    if (status.ok()) {
      ++tally.ok;
      tally.ms.push_back(ms);
    } else if (status.error_code() == grpc::StatusCode::RESOURCE_EXHAUSTED) {
      ++tally.refused;
    } else {
      ++tally.other;
      if (tally.other == 1) {
        std::fprintf(stderr, "load: caller %d: %s\n", index, status.error_message().c_str());
      }
    }
  }
  // The users it made go again, uncounted.
  for (const auto& name : created) {
    grpc::ClientContext context;
    context.AddMetadata("authorization", token);
    WM::RegularUser::Username q;
    q.set_username(name);
    manager::Empty none;
    (void)stub->DeleteRegularUser(&context, q, &none);
  }
}

int Usage() {
  std::fprintf(stderr,
               "usage: load --target HOST:PORT [--callers N] [--seconds S] [--changes P] "
               "[--capture FILE] [--fill N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--target") {
      o.target = value;
    } else if (flag == "--callers") {
      o.callers = std::max(1, std::atoi(value.c_str()));
    } else if (flag == "--seconds") {
      o.seconds = std::atof(value.c_str());
    } else if (flag == "--changes") {
      o.changes = std::clamp(std::atoi(value.c_str()), 0, 100);
    } else if (flag == "--capture") {
      o.capture = value;
    } else if (flag == "--fill") {
      o.fill = std::clamp(std::atoi(value.c_str()), 0, 500);
    } else {
      return Usage();
    }
  }
  if (o.target.empty() || argc % 2 == 0) return Usage();

  // One login for every caller.
  const auto stub = Connect(o.target);
  WM::AdminUser::LoginRequest login;
  login.set_username("admin");
  login.set_password("Admin.2026");
  WM::AdminUser::LoginResponse session;
  {
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    const auto status = stub->AdminUserLogin(&context, login, &session);
    if (!status.ok()) {
      std::fprintf(stderr, "load: cannot log in: %s\n", status.error_message().c_str());
      return 1;
    }
  }
  const std::string token = session.access_token();

  if (o.fill > 0) {
    grpc::ClientContext context;
    context.AddMetadata("authorization", token);
    WM::RegularUser::CreateBatchRequest q;
    q.set_user_prefix("fill");
    q.set_user_total(o.fill);
    q.set_user_type("regular");
    manager::Empty none;
    const auto status = stub->BatchCreateRegularUser(&context, q, &none);
    if (!status.ok()) {
      std::fprintf(stderr, "load: cannot add the users: %s\n", status.error_message().c_str());
      return 1;
    }
  }

  if (!o.capture.empty()) {
    grpc::ClientContext context;
    context.AddMetadata("authorization", token);
    WM::RegularUser::ListFilterResponse r;
    const auto status = stub->GetRegularUserList(&context, Read(), &r);
    if (!status.ok()) {
      std::fprintf(stderr, "load: cannot read: %s\n", status.error_message().c_str());
      return 1;
    }
    std::ofstream(o.capture, std::ios::binary) << r.SerializeAsString();
    return 0;
  }

  std::vector<Tally> tallies(static_cast<size_t>(o.callers));
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  const auto end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
  for (int i = 0; i < o.callers; ++i) {
    threads.emplace_back(Caller, std::cref(o), i, std::cref(token), end,
                         std::ref(tallies[static_cast<size_t>(i)]));
  }
  for (auto& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  Tally all;
  for (auto& t : tallies) {
    all.ok += t.ok;
    all.refused += t.refused;
    all.other += t.other;
    all.ms.insert(all.ms.end(), t.ms.begin(), t.ms.end());
  }
  std::sort(all.ms.begin(), all.ms.end());
  const auto percentile = [&](double p) {
    if (all.ms.empty()) return 0.0f;
    return all.ms[std::min(all.ms.size() - 1, static_cast<size_t>(p * all.ms.size()))];
  };
  std::printf("calls %llu ok %llu refused %llu failed %llu per_s %.0f p50_ms %.2f p99_ms %.2f\n",
              static_cast<unsigned long long>(all.ok + all.refused + all.other),
              static_cast<unsigned long long>(all.ok), static_cast<unsigned long long>(all.refused),
              static_cast<unsigned long long>(all.other), static_cast<double>(all.ok) / elapsed,
              static_cast<double>(percentile(0.5)), static_cast<double>(percentile(0.99)));
  return all.other == 0 ? 0 : 1;
}
