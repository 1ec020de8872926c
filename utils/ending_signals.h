#pragma once

#include <signal.h>

namespace redidore {

// The signals that end a process by default: SIGINT, SIGTERM, SIGHUP and SIGQUIT.
//
// A program whose files must never be left half written, and that runs threads of other code
// (the RPC runtime's), calls HoldEndingSignals first, before any thread starts: every thread
// then inherits a mask blocking these signals, and one thread of this module takes them. One
// taken while no file is being written ends the process at once, by the signal, as it would
// have ended without this module. One taken while a file is being written (an
// EndingSignalsDeferred alive in any thread) waits until the last such write is over; the
// writing thread then ends the process by that signal. A signal the process started with
// ignored stays ignored and is not taken.
void HoldEndingSignals();

// For a program that stops cleanly on an ending signal (a server), right after
// HoldEndingSignals: from then on the first ending signal is kept for AwaitEndingSignal instead
// of ending the process, and later ones are taken and dropped (the program is stopping already,
// and bounds its own stop). AwaitEndingSignal waits for the kept signal and returns it.
void KeepEndingSignals();
int AwaitEndingSignal();

// Marks a file being written, from creating it to finishing or removing it: the ending signals
// wait until this object is gone (in every thread after HoldEndingSignals, in this thread
// otherwise). A write past the file-size limit fails with EFBIG instead of ending the process.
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
