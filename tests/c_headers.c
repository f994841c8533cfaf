/* The public headers as a C11 host includes them (the examples include
 * them as C99): both compile without a warning under -pedantic, and their
 * layout checks are _Static_assert here. */
#include "sgi_filter.h"
#include "sgi_host_kernel.h"

int32_t SGI_CALL headersCompileAsC11(FilterLoadArgs *args) { return args->bitmap->width; }
