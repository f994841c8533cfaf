// Loads and stores of 16 bytes at any alignment, for the codec's SSE2
// kernels. Reading and writing through byte pointers keeps the callers free
// of casts; the bounds are the callers' to keep.
#ifndef SGI_SIMD_H
#define SGI_SIMD_H

#include <cstdint>

#include <emmintrin.h>

namespace sgi {

inline __m128i load16(const std::uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline void store16(std::uint8_t *p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

} // namespace sgi

#endif
