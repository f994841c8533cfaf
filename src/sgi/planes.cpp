#include "planes.h"

#include <array>

#include <tmmintrin.h>

#include "simd.h"

namespace sgi {

namespace {

template <int Channels>
void interleave16(std::uint8_t *row, const std::uint8_t *channelRow, std::int32_t c,
                  std::int32_t width) {
    std::uint8_t *out = row + c;
    for (std::int32_t x = 0; x < width; ++x) {
        const std::uint32_t v = std::uint32_t{channelRow[2 * x]} << 8 | channelRow[2 * x + 1];
        out[x * Channels] = static_cast<std::uint8_t>((v + 128) / 257);
    }
}

// Four pixels held as 32-bit words (c0, c1, c2, 0) in one register, packed
// into their 12 bytes at the bottom of it: each 64-bit half closes its gap
// (6 bytes), then the upper half moves down next to the lower one.
__m128i packPixels3(__m128i words) {
    const __m128i low3 = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const __m128i next3 = _mm_set_epi32(0x0000FFFF, 0xFF000000, 0x0000FFFF, 0xFF000000);
    const __m128i halves = _mm_or_si128(_mm_and_si128(words, low3),
                                        _mm_and_si128(_mm_srli_epi64(words, 8), next3));
    const __m128i lowHalf = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
    return _mm_or_si128(_mm_and_si128(halves, lowHalf),
                        _mm_srli_si128(_mm_andnot_si128(lowHalf, halves), 2));
}

// The pixels from x on, one at a time; each reads its samples before it
// writes (see planes.h on c0).
void interleave3Tail(std::uint8_t *row, const std::uint8_t *c0, const std::uint8_t *c1,
                     const std::uint8_t *c2, std::uint32_t x, std::uint32_t width) {
    for (; x < width; ++x) {
        const std::uint8_t r = c0[x], g = c1[x], b = c2[x];
        row[3 * x] = r;
        row[3 * x + 1] = g;
        row[3 * x + 2] = b;
    }
}

// Shuffle controls for sixteen pixels of three channels, the 48 bytes
// 3 i + c standing for channel c of pixel i. masks[v][c] gathers block v
// (bytes 16 v to 16 v + 15) from plane c: byte t takes pixel (16 v + t) / 3
// where (16 v + t) mod 3 is c, and is zero (0x80) elsewhere. kExtract3 is
// the other way round: masks[c][v] gathers plane c's bytes from block v,
// pixel i being byte 3 i + c, in block (3 i + c) / 16.
struct Shuffles3 {
    alignas(16) std::array<std::array<std::array<std::uint8_t, 16>, 3>, 3> masks{};
};
constexpr Shuffles3 interleaveShuffles() {
    Shuffles3 s;
    for (int v = 0; v < 3; ++v)
        for (int c = 0; c < 3; ++c)
            for (int t = 0; t < 16; ++t) {
                const int j = 16 * v + t;
                s.masks[v][c][t] = static_cast<std::uint8_t>(j % 3 == c ? j / 3 : 0x80);
            }
    return s;
}
constexpr Shuffles3 extractShuffles() {
    Shuffles3 s; // masks[c][v]: plane c's bytes that block v holds
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 3; ++v)
            for (int i = 0; i < 16; ++i) {
                const int j = 3 * i + c;
                s.masks[c][v][i] = static_cast<std::uint8_t>(j / 16 == v ? j % 16 : 0x80);
            }
    return s;
}
constexpr Shuffles3 kInterleave3 = interleaveShuffles();
constexpr Shuffles3 kExtract3 = extractShuffles();

// Sixteen pixels (48 bytes, three stores) a step, then one at a time.
void interleave3(std::uint8_t *row, const std::uint8_t *c0, const std::uint8_t *c1,
                 const std::uint8_t *c2, std::uint32_t width) {
    const __m128i zero = _mm_setzero_si128();
    std::uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i r = load16(c0 + x), g = load16(c1 + x), b = load16(c2 + x);
        const __m128i rgLow = _mm_unpacklo_epi8(r, g), rgHigh = _mm_unpackhi_epi8(r, g);
        const __m128i bLow = _mm_unpacklo_epi8(b, zero), bHigh = _mm_unpackhi_epi8(b, zero);
        const __m128i p0 = packPixels3(_mm_unpacklo_epi16(rgLow, bLow));   // pixels 0-3
        const __m128i p1 = packPixels3(_mm_unpackhi_epi16(rgLow, bLow));   // 4-7
        const __m128i p2 = packPixels3(_mm_unpacklo_epi16(rgHigh, bHigh)); // 8-11
        const __m128i p3 = packPixels3(_mm_unpackhi_epi16(rgHigh, bHigh)); // 12-15
        store16(row + 3 * x, _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
        store16(row + 3 * x + 16, _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
        store16(row + 3 * x + 32, _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
    }
    interleave3Tail(row, c0, c1, c2, x, width);
}

// The same with byte shuffles: each of the three output blocks gathers its
// bytes from the three planes with one shuffle each (kInterleave3).
[[gnu::target("ssse3")]] void interleave3Ssse3(std::uint8_t *row, const std::uint8_t *c0,
                                               const std::uint8_t *c1, const std::uint8_t *c2,
                                               std::uint32_t width) {
    __m128i masks[3][3];
    for (int v = 0; v < 3; ++v)
        for (int c = 0; c < 3; ++c) masks[v][c] = load16(kInterleave3.masks[v][c].data());
    std::uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i planes[3] = {load16(c0 + x), load16(c1 + x), load16(c2 + x)};
        for (int v = 0; v < 3; ++v) {
            const __m128i out = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(planes[0], masks[v][0]),
                                                          _mm_shuffle_epi8(planes[1], masks[v][1])),
                                             _mm_shuffle_epi8(planes[2], masks[v][2]));
            store16(row + 3 * x + 16 * v, out);
        }
    }
    interleave3Tail(row, c0, c1, c2, x, width);
}

// The pixels from x on, one at a time.
template <int Channels>
void extractTail(const std::uint8_t *row, std::int32_t c, std::uint32_t x, std::uint32_t width,
                 std::uint8_t *plane) {
    for (const std::uint8_t *in = row + Channels * x + c; x < width; ++x, in += Channels)
        plane[x] = *in;
}

// One round of a riffle of the 48 bytes s[0..47] held in a, b, c: the new
// sequence is s[0] s[24] s[1] s[25] ... s[23] s[47], byte j moving to
// 2 j mod 47. After four rounds byte 3 i + k stands at 16 k + i (as
// 16 x 3 = 48 = 1 mod 47): a, b and c hold channel 0, 1 and 2 of the
// sixteen pixels. SSE2 has no byte shuffle, but its unpacks do this.
inline void riffle(__m128i &a, __m128i &b, __m128i &c) {
    const __m128i a2 = _mm_unpacklo_epi8(a, _mm_unpackhi_epi64(b, b));
    const __m128i b2 = _mm_unpacklo_epi8(_mm_unpackhi_epi64(a, a), c);
    const __m128i c2 = _mm_unpacklo_epi8(b, _mm_unpackhi_epi64(c, c));
    a = a2;
    b = b2;
    c = c2;
}

template <int Channel>
void extractRgb(const std::uint8_t *row, std::uint32_t width, std::uint8_t *plane) {
    std::uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const std::uint8_t *in = row + 3 * x;
        __m128i a = load16(in), b = load16(in + 16), c = load16(in + 32);
        riffle(a, b, c);
        riffle(a, b, c);
        riffle(a, b, c);
        // The fourth round, for the one vector wanted.
        __m128i out;
        if constexpr (Channel == 0) out = _mm_unpacklo_epi8(a, _mm_unpackhi_epi64(b, b));
        else if constexpr (Channel == 1) out = _mm_unpacklo_epi8(_mm_unpackhi_epi64(a, a), c);
        else out = _mm_unpacklo_epi8(b, _mm_unpackhi_epi64(c, c));
        store16(plane + x, out);
    }
    extractTail<3>(row, Channel, x, width, plane);
}

void extract3(const std::uint8_t *row, std::int32_t c, std::uint32_t width, std::uint8_t *plane) {
    switch (c) {
    case 0: extractRgb<0>(row, width, plane); break;
    case 1: extractRgb<1>(row, width, plane); break;
    default: extractRgb<2>(row, width, plane); break;
    }
}

// Channel c of sixteen pixels from their three blocks, one shuffle each.
[[gnu::target("ssse3")]] void extract3Ssse3(const std::uint8_t *row, std::int32_t c,
                                            std::uint32_t width, std::uint8_t *plane) {
    const __m128i m0 = load16(kExtract3.masks[c][0].data());
    const __m128i m1 = load16(kExtract3.masks[c][1].data());
    const __m128i m2 = load16(kExtract3.masks[c][2].data());
    std::uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const std::uint8_t *in = row + 3 * x;
        const __m128i out = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(load16(in), m0),
                                                      _mm_shuffle_epi8(load16(in + 16), m1)),
                                         _mm_shuffle_epi8(load16(in + 32), m2));
        store16(plane + x, out);
    }
    extractTail<3>(row, c, x, width, plane);
}

// Sixteen pixels a step: in each 32-bit pixel, channel c shifted down to
// the low byte and the rest masked off; two saturating packs (every value
// is below 256, so nothing saturates) narrow 4 x 4 words to 16 bytes.
void extract4(const std::uint8_t *row, std::int32_t c, std::uint32_t width, std::uint8_t *plane) {
    const __m128i shift = _mm_cvtsi32_si128(8 * c);
    const __m128i low = _mm_set1_epi32(0xFF);
    std::uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const std::uint8_t *in = row + 4 * x;
        const __m128i p0 = _mm_and_si128(_mm_srl_epi32(load16(in), shift), low);
        const __m128i p1 = _mm_and_si128(_mm_srl_epi32(load16(in + 16), shift), low);
        const __m128i p2 = _mm_and_si128(_mm_srl_epi32(load16(in + 32), shift), low);
        const __m128i p3 = _mm_and_si128(_mm_srl_epi32(load16(in + 48), shift), low);
        const __m128i out = _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
        store16(plane + x, out);
    }
    extractTail<4>(row, c, x, width, plane);
}

} // namespace

Interleave16 pickInterleave16(std::int32_t channels) {
    switch (channels) {
    case 1: return interleave16<1>;
    case 3: return interleave16<3>;
    default: return interleave16<4>;
    }
}

void pairPlanes(std::uint8_t *pairs, const std::uint8_t *a, const std::uint8_t *b,
                std::uint32_t width) {
    std::uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i va = load16(a + x), vb = load16(b + x);
        store16(pairs + 2 * x, _mm_unpacklo_epi8(va, vb));
        store16(pairs + 2 * x + 16, _mm_unpackhi_epi8(va, vb));
    }
    for (; x < width; ++x) {
        pairs[2 * x] = a[x];
        pairs[2 * x + 1] = b[x];
    }
}

// Sixteen pixels (64 bytes, four stores) a step, then one at a time.
void interleave4Planes(std::uint8_t *row, const std::uint8_t *pairs, const std::uint8_t *c2,
                       const std::uint8_t *c3, std::uint32_t width) {
    std::uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i p0 = load16(pairs + 2 * x), p1 = load16(pairs + 2 * x + 16);
        const __m128i v2 = load16(c2 + x), v3 = load16(c3 + x);
        const __m128i q0 = _mm_unpacklo_epi8(v2, v3), q1 = _mm_unpackhi_epi8(v2, v3);
        store16(row + 4 * x, _mm_unpacklo_epi16(p0, q0));
        store16(row + 4 * x + 16, _mm_unpackhi_epi16(p0, q0));
        store16(row + 4 * x + 32, _mm_unpacklo_epi16(p1, q1));
        store16(row + 4 * x + 48, _mm_unpackhi_epi16(p1, q1));
    }
    for (; x < width; ++x) {
        const std::uint8_t a = pairs[2 * x], b = pairs[2 * x + 1];
        row[4 * x] = a;
        row[4 * x + 1] = b;
        row[4 * x + 2] = c2[x];
        row[4 * x + 3] = c3[x];
    }
}

Interleave3 pickInterleave3(bool ssse3) { return ssse3 ? interleave3Ssse3 : interleave3; }

Extract pickExtract(std::int32_t channels, bool ssse3) {
    switch (channels) {
    case 3: return ssse3 ? extract3Ssse3 : extract3;
    case 4: return extract4;
    default: return nullptr;
    }
}

} // namespace sgi
