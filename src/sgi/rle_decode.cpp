#include "rle_decode.h"

#include <cstring>

#include "packet.h"
#include "packet_walk.h"
#include "simd.h"

namespace sgi {

namespace {

// The packets are read as packet_walk.h walks them, by the rules it is
// made of: packet.h's count, literal mask and size, and the walk's
// headerDecoded() (a header at the row's last element is never decoded) and
// packetWhole() (nor a packet that the row does not hold whole). The loops
// below read each header themselves rather than take a Packet from
// packetAt(): on 32-bit x86 the Packet costs them registers, and the block
// loop and the two-byte loop ran 2 to 5 % slower with it. The block loop's
// bounds (kShort bytes after a header, or kLong) hold every packet it
// meets whole; the rest of a row takes exactPacket(), which asks the rules.
//
// Whole-block copies: a packet is copied as 16-byte loads and stores, a
// literal from its samples, a run as a splat of its sample. Every packet of
// up to kShort samples takes two blocks without a branch on its count;
// longer ones take as many blocks as they need.
constexpr std::size_t kBlock = 16;
constexpr std::size_t kShort = 2 * kBlock;
constexpr std::size_t kLong = kMaxPacketElements; // 128, a whole number of blocks

// Decodes the packet whose header is in[i] (headerDecoded() there) to its
// exact length, as into a channel row of `capacity` samples of which the
// first `size` are kept in `out` (o < size). Returns false where decoding
// of the row ends: the packet would pass `capacity` or the row, or `size`
// samples are now kept and nothing further can be.
bool exactPacket(const std::uint8_t *in, std::size_t length, std::uint8_t *out, std::size_t size,
                 std::size_t capacity, std::size_t &i, std::size_t &o) {
    const std::uint8_t header = in[i];
    const std::size_t count = packetCount(header);
    if (count > capacity - o) return false;
    const std::size_t kept = count < size - o ? count : size - o;
    if (isLiteral(header)) {
        // The samples are in[i + 1] .. in[i + count].
        if (!packetWhole(header, length - i, 1)) return false;
        std::memcpy(out + o, in + i + 1, kept);
        i += packetBytes(header, 1);
    } else {
        // A run is whole wherever its header is decoded.
        std::memset(out + o, in[i + 1], kept);
        i += packetBytes(header, 1);
    }
    o += kept;
    return o < size;
}

// Decodes the row as into a channel row of `capacity` samples and keeps the
// first `size` of them in `out`. With Blocks, packets are copied in whole
// blocks while there is room for them in both the row (after the header)
// and `out`; the rest of the row is copied to its exact length.
template <bool Blocks>
std::size_t decode8(const std::uint8_t *in, std::size_t length, std::uint8_t *out,
                    std::size_t size, std::size_t capacity) {
    // i indexes the next header, o the next output byte. The header at
    // length - 1 (and a row of 0 or 1 bytes) is never decoded: see
    // headerDecoded().
    std::size_t i = 0, o = 0;
    if (size == 0) return 0;
    if constexpr (Blocks) {
        if (length > kShort && size >= kShort) {
            // Headers up to lastHeader have kShort bytes after them; blocks
            // up to lastBlock end inside `out`. A packet of at most kShort
            // samples that starts there lies inside the row, `out` and
            // `capacity` (size <= capacity), so it needs no further check.
            const std::uint8_t *p = in;
            std::uint8_t *q = out;
            const std::uint8_t *const lastHeader = in + (length - 1 - kShort);
            std::uint8_t *const lastBlock = out + (size - kShort);
            for (;;) {
                // Packets of up to kShort samples, the most of a photograph's.
                while (p <= lastHeader && q <= lastBlock) {
                    const std::uint32_t header = *p;
                    const std::uint32_t count = packetCount(header);
                    if (count > kShort) break;
                    // The next header, after a literal's samples or a run's
                    // one sample, in arithmetic: a branch on the flag would
                    // be mispredicted on every other packet of a photograph.
                    const std::uint32_t literal = literalMask(header);
                    const std::size_t step = packetElements(header);
                    // The literal's bytes or the run's splat, chosen by a
                    // mask of the flag.
                    const __m128i first = load16(p + 1), second = load16(p + 1 + kBlock);
                    __m128i run = _mm_unpacklo_epi8(first, first);
                    run = _mm_shuffle_epi32(_mm_unpacklo_epi16(run, run), 0);
                    const __m128i isLiteral = _mm_set1_epi32(static_cast<int>(literal));
                    const __m128i runPart = _mm_andnot_si128(isLiteral, run);
                    store16(q, _mm_or_si128(_mm_and_si128(isLiteral, first), runPart));
                    store16(q + kBlock, _mm_or_si128(_mm_and_si128(isLiteral, second), runPart));
                    p += step;
                    q += count;
                }
                if (p > lastHeader || q > lastBlock) break;

                // A longer packet: kLong bytes in both the row and `out`
                // hold any packet; without them it takes the exact path.
                const std::uint8_t header = *p;
                const std::size_t count = packetCount(header);
                if (static_cast<std::size_t>(in + length - p) > kLong &&
                    static_cast<std::size_t>(out + size - q) >= kLong) {
                    if (isLiteral(header)) {
                        for (std::size_t k = 0; k < count; k += kBlock) store16(q + k, load16(p + 1 + k));
                        p += packetElements(header);
                    } else {
                        const __m128i run = _mm_set1_epi8(static_cast<char>(p[1]));
                        for (std::size_t k = 0; k < count; k += kBlock) store16(q + k, run);
                        p += packetElements(header);
                    }
                    q += count;
                } else {
                    i = static_cast<std::size_t>(p - in);
                    o = static_cast<std::size_t>(q - out);
                    if (!exactPacket(in, length, out, size, capacity, i, o)) return o;
                    p = in + i;
                    q = out + o;
                }
            }
            i = static_cast<std::size_t>(p - in);
            o = static_cast<std::size_t>(q - out);
        }
    }
    while (headerDecoded(length - i, 1) && exactPacket(in, length, out, size, capacity, i, o)) {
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
    // Everything below counts 16-bit values, the walk's rules included
    // (elements of one value): element k of the row occupies bytes 2k
    // (high) and 2k + 1 (low).
    const std::size_t length = compressed.size() / 2;
    const std::size_t capacity = channelRow.size() / 2;
    const std::uint8_t *in = compressed.data();
    std::uint8_t *out = channelRow.data();

    std::size_t i = 0, o = 0;
    while (headerDecoded(length - i, 1)) {
        const std::uint8_t header = in[2 * i + 1]; // the low byte decides
        const std::size_t count = packetCount(header);
        if (count > capacity - o) return;
        if (isLiteral(header)) {
            if (!packetWhole(header, length - i, 1)) return;
            std::memcpy(out + 2 * o, in + 2 * (i + 1), 2 * count);
            i += packetElements(header);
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
            i += packetElements(header);
        }
        o += count;
    }
}

} // namespace sgi
