// What the processor offers beyond SSE2, which the module assumes. Asked
// anew by each call of an entry point, which then picks its kernels: the
// module keeps nothing between calls. (Two CPUID instructions, leaves 0 and
// 1; a load or a save takes far longer.)
#ifndef SGI_CPU_H
#define SGI_CPU_H

#include <cpuid.h>

namespace sgi {

// SSSE3's byte shuffle (pshufb). It needs no support from the system: it
// works on the same registers as SSE2.
inline bool hasSsse3() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_SSSE3) != 0;
}

} // namespace sgi

#endif
