// The fuzzers' own check: where it fails it names the condition on stderr
// and traps, so that libFuzzer keeps the input and a replay stops there too.
// A fuzzer defines kFuzzerName, the name the message starts with.
#ifndef SGI_FUZZ_CHECK_H
#define SGI_FUZZ_CHECK_H

#include <cstdio>

#define CHECK(c)                                                              \
    do {                                                                      \
        if (!(c)) {                                                           \
            std::fprintf(stderr, "%s: check failed: %s\n", kFuzzerName, #c); \
            __builtin_trap();                                                 \
        }                                                                     \
    } while (0)

#endif
