/* The public headers as a C11 host includes them (the examples include
 * them as C99): all three compile without a warning under -pedantic, and
 * the layout checks are _Static_assert here. */
#include "sgi_filter.h"
#include "sgi_host_kernel.h"
#include "sgi_host_test.h"

int32_t SGI_CALL headersCompileAsC11(FilterLoadArgs *args) { return args->bitmap->width; }
