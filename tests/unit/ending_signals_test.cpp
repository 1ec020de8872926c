#include "utils/ending_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace redidore {
namespace {

// Runs `body` in a child process that holds the ending signals, and returns how it ended.
template <typename Body>
int EndOfChild(Body body) {
  const pid_t pid = fork();
  if (pid == 0) {
    HoldEndingSignals();
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// A signal sent during a write ends the process as soon as the write is over, even when the
// process would finish at once afterwards, before the thread that takes the signals has run.
TEST(EndingSignalsTest, ASignalSentDuringAWriteEndsTheProcessAfterIt) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    for (int run = 0; run < 200; ++run) {
      const int status = EndOfChild([sig] {
        const EndingSignalsDeferred deferred;
        kill(getpid(), sig);
      });
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
          << "signal " << sig << ", run " << run << ": status " << status;
    }
  }
}

// Nested writes keep the signal until the outer one is over.
TEST(EndingSignalsTest, TheSignalWaitsForTheLastWrite) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const int status = EndOfChild([&pipeEnds] {
    {
      const EndingSignalsDeferred outer;
      {
        const EndingSignalsDeferred inner;
        kill(getpid(), SIGTERM);
      }
      // Still alive here: the outer write is not over.
      const char alive = 'a';
      (void)!write(pipeEnds[1], &alive, 1);
    }
    const char after = 'b';
    (void)!write(pipeEnds[1], &after, 1);
  });
  close(pipeEnds[1]);
  char seen[2] = {};
  EXPECT_EQ(read(pipeEnds[0], seen, 2), 1);
  EXPECT_EQ(seen[0], 'a');
  close(pipeEnds[0]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

}  // namespace
}  // namespace redidore
