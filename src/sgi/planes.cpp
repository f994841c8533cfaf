#include "planes.h"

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

// Sixteen pixels (48 bytes, three stores) a step, then one at a time.
void interleave3Planes(std::uint8_t *row, const std::uint8_t *c0, const std::uint8_t *c1,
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
    for (; x < width; ++x) {
        const std::uint8_t r = c0[x], g = c1[x], b = c2[x];
        row[3 * x] = r;
        row[3 * x + 1] = g;
        row[3 * x + 2] = b;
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

Extract pickExtract(std::int32_t channels) {
    switch (channels) {
    case 3: return extract3;
    case 4: return extract4;
    default: return nullptr;
    }
}

} // namespace sgi
