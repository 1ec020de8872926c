#pragma once

#include <signal.h>

namespace redidore {

// Marks a file being written, from creating it to finishing or removing it: the signals that
// would end the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT) wait in this thread until this object
// is gone. A write past the file-size limit fails with EFBIG instead of ending the process.
class EndingSignalsDeferred {
 public:
  EndingSignalsDeferred();
  ~EndingSignalsDeferred();
  EndingSignalsDeferred(const EndingSignalsDeferred&) = delete;
  EndingSignalsDeferred& operator=(const EndingSignalsDeferred&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace redidore
