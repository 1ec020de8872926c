#include "utils/ending_signals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <utility>

namespace redidore {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The signals the taking thread waits for (HoldEndingSignals fills it before starting it), and
// a descriptor that is readable while one of them is pending.
sigset_t taken;
int arrivals = -1;
// Writes in progress in any thread, and the first ending signal taken during one. A signal is
// only ever taken with `mu` held, by the taking thread or by the write that ends last: one sent
// during a write is then either still pending when that write ends, or already kept in
// `pending`, and cannot slip between the two.
std::mutex mu;
int writes = 0;
int pending = 0;
// Whether the first ending signal is kept for AwaitEndingSignal, and that signal.
bool awaited = false;
int handed = 0;
std::condition_variable handedOver;

// Ends the process by `sig` as its default action does (a core dump for SIGQUIT where the
// system makes one); the exit status that a shell reports for it otherwise.
[[noreturn]] void EndBy(int sig) {
  signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  _exit(128 + sig);
}

// When ending signals are kept, keeps `sig` for AwaitEndingSignal if it is the first, drops it
// otherwise (the program is stopping already), and says so; with `mu` held.
bool Hand(int sig) {
  if (!awaited) return false;
  if (handed == 0) {
    handed = sig;
    handedOver.notify_all();
  }
  return true;
}

// One pending ending signal, taken without waiting; 0 when none is pending.
int TakePending() {
  const timespec now{};
  const int sig = sigtimedwait(&taken, nullptr, &now);
  return sig > 0 ? sig : 0;
}

void* TakeEndingSignals(void*) {
  for (;;) {
    pollfd ready{arrivals, POLLIN, 0};
    if (poll(&ready, 1, -1) != 1) continue;
    const std::lock_guard lock(mu);
    const int sig = TakePending();
    if (sig == 0) continue;  // taken by a write that ended meanwhile
    if (Hand(sig)) continue;
    if (writes == 0) EndBy(sig);
    if (pending == 0) pending = sig;
  }
}

}  // namespace

void HoldEndingSignals() {
  sigemptyset(&taken);
  for (int sig : kEndingSignals) {
    struct sigaction action {};
    // Only what would end the process: an ignored signal (nohup, a background job) or one the
    // program handles itself is left as it is.
    if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_DFL) {
      sigaddset(&taken, sig);
    }
  }
  sigset_t saved;
  pthread_sigmask(SIG_BLOCK, &taken, &saved);
  arrivals = signalfd(-1, &taken, SFD_CLOEXEC | SFD_NONBLOCK);
  pthread_t thread;
  if (arrivals < 0 || pthread_create(&thread, nullptr, TakeEndingSignals, nullptr) != 0) {
    // Without the taking thread, each write defers the signals in its own thread only.
    if (arrivals >= 0) close(arrivals);
    arrivals = -1;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return;
  }
  pthread_detach(thread);
}

void KeepEndingSignals() {
  const std::lock_guard lock(mu);
  awaited = true;
}

int AwaitEndingSignal() {
  std::unique_lock lock(mu);
  awaited = true;
  handedOver.wait(lock, [] { return handed != 0; });
  return handed;
}

EndingSignalsDeferred::EndingSignalsDeferred() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndingSignals) sigaddset(&set, sig);
  sigaddset(&set, SIGXFSZ);
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
  const std::lock_guard lock(mu);
  ++writes;
}

EndingSignalsDeferred::~EndingSignalsDeferred() {
  // A write past the file-size limit failed with EFBIG and is reported as such: the signal it
  // raised does not end the process afterwards.
  sigset_t fileSize;
  sigemptyset(&fileSize);
  sigaddset(&fileSize, SIGXFSZ);
  const timespec now{};
  while (sigtimedwait(&fileSize, nullptr, &now) > 0) {
  }
  int sig = 0;
  {
    const std::lock_guard lock(mu);
    if (--writes == 0) {
      std::swap(sig, pending);
      // One sent during the write that the taking thread has not taken yet: the process would
      // otherwise go on, and could finish, before that thread runs.
      if (sig == 0 && arrivals >= 0) sig = TakePending();
      if (sig != 0 && Hand(sig)) sig = 0;
    }
  }
  if (sig != 0) EndBy(sig);
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace redidore
