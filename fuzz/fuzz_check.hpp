// What the fuzz harnesses share: a check that ends the run loudly, so that
// both libFuzzer and the corpus replay report the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define QORVANE_FUZZ_CHECK(condition)                                                        \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)
