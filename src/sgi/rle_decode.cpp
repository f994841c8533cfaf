#include "rle_decode.h"

#include <cstring>

#include <emmintrin.h>

namespace sgi {

namespace {

constexpr std::uint8_t kLiteralFlag = 0x80; // 1ccccccc
constexpr std::uint8_t kCountMask = 0x7F;   // x1111111

// Whole-block copies: a packet of at most kBlock samples is copied as one
// kBlock-byte load and store (a literal) or one kBlock-byte splat (a run).
constexpr std::size_t kBlock = 16;

// Decodes the row as into a channel row of `capacity` samples and keeps the
// first `size` of them in `out`. With Blocks, short packets are copied in
// whole blocks where kBlock bytes remain in both the input (after the
// header) and `out`; otherwise every packet is copied to its exact length.
template <bool Blocks>
std::size_t decode8(const std::uint8_t *in, std::size_t length, std::uint8_t *out,
                    std::size_t size, std::size_t capacity) {
    // i indexes the next header, o the next output byte. The header at
    // length - 1 (and a row of 0 or 1 bytes) is never decoded. Once o
    // reaches `size` nothing further can be kept.
    std::size_t i = 0, o = 0;
    if (size == 0) return 0;
    while (i + 1 < length) {
        const std::uint8_t header = in[i];
        const std::size_t count = header & kCountMask;
        if constexpr (Blocks) {
            // count <= kBlock and o + kBlock <= size put the packet inside
            // both `out` and `capacity`; i + 1 + kBlock <= length puts a
            // literal's samples inside the row. The literal's bytes or the
            // run's splat are chosen without a branch.
            if (count <= kBlock && i + 1 + kBlock <= length && o + kBlock <= size) {
                const __m128i literal = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + 1));
                const __m128i run = _mm_set1_epi8(static_cast<char>(in[i + 1]));
                const __m128i isLiteral =
                    _mm_cmplt_epi8(_mm_set1_epi8(static_cast<char>(header)), _mm_setzero_si128());
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + o),
                                 _mm_or_si128(_mm_and_si128(isLiteral, literal),
                                              _mm_andnot_si128(isLiteral, run)));
                i += (header & kLiteralFlag) ? count + 1 : 2;
                o += count;
                continue;
            }
        }
        if (count > capacity - o) return o;
        const std::size_t kept = count < size - o ? count : size - o;
        if (header & kLiteralFlag) {
            // The samples are in[i + 1] .. in[i + count].
            if (count > length - 1 - i) return o;
            std::memcpy(out + o, in + i + 1, kept);
            i += count + 1;
        } else {
            // The loop condition guarantees in[i + 1].
            std::memset(out + o, in[i + 1], kept);
            i += 2;
        }
        o += kept;
        if (o == size) return o;
    }
    return o;
}

} // namespace

std::size_t decodeRleRow(Bytes compressed, MutableBytes channelRow) {
    return decode8<false>(compressed.data(), compressed.size(), channelRow.data(), channelRow.size(),
                          channelRow.size());
}

std::size_t decodeRleRowInto(Bytes compressed, MutableBytes samples, std::size_t capacity) {
    return decode8<true>(compressed.data(), compressed.size(), samples.data(), samples.size(),
                         capacity);
}

void decodeRleRow16(Bytes compressed, MutableBytes channelRow) {
    // Everything below counts 16-bit values: element k of the row occupies
    // bytes 2k (high) and 2k + 1 (low).
    const std::size_t length = compressed.size() / 2;
    const std::size_t capacity = channelRow.size() / 2;
    const std::uint8_t *in = compressed.data();
    std::uint8_t *out = channelRow.data();

    std::size_t i = 0, o = 0;
    while (i + 1 < length) {
        const std::uint8_t header = in[2 * i + 1]; // the low byte decides
        const std::size_t count = header & kCountMask;
        if (count > capacity - o) return;
        if (header & kLiteralFlag) {
            if (count > length - 1 - i) return;
            std::memcpy(out + 2 * o, in + 2 * (i + 1), 2 * count);
            i += count + 1;
        } else {
            const std::uint8_t high = in[2 * (i + 1)];
            const std::uint8_t low = in[2 * (i + 1) + 1];
            std::uint8_t *run = out + 2 * o;
            if (high == low) {
                std::memset(run, high, 2 * count);
            } else {
                for (std::size_t k = 0; k < count; ++k) {
                    run[2 * k] = high;
                    run[2 * k + 1] = low;
                }
            }
            i += 2;
        }
        o += count;
    }
}

} // namespace sgi
