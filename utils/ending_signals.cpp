#include "utils/ending_signals.h"

#include <pthread.h>

#include <ctime>
#include <initializer_list>

namespace redidore {

EndingSignalsDeferred::EndingSignalsDeferred() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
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
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace redidore
