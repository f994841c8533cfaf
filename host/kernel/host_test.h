// The stand-in kernel's test instrumentation, as the tests, the fuzzer and
// the benchmarks include it: the public header that host authors get.
#ifndef HOST_TEST_H
#define HOST_TEST_H

#include "sgi_host_test.h"

#endif
