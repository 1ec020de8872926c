#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Each fuzz target defines this; libFuzzer calls it with generated inputs, and the replay
// driver calls it with the files of a committed corpus.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Stops the run the way a sanitizer would, naming what does not hold.
#define FUZZ_CHECK(condition)                                                              \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      std::fprintf(stderr, "check failed at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
      __builtin_trap();                                                                    \
    }                                                                                      \
  } while (0)
