#include "rle_decode.h"

#include <cstring>

namespace sgi {

namespace {

constexpr std::uint8_t kLiteralFlag = 0x80; // 1ccccccc
constexpr std::uint8_t kCountMask = 0x7F;   // x1111111

} // namespace

void decodeRleRow(Bytes compressed, MutableBytes channelRow) {
    const std::size_t length = compressed.size();
    const std::size_t capacity = channelRow.size();
    const std::uint8_t *in = compressed.data();
    std::uint8_t *out = channelRow.data();

    // i indexes the next header, o the next output byte. The header at
    // length - 1 (and a row of 0 or 1 bytes) is never decoded.
    std::size_t i = 0, o = 0;
    while (i + 1 < length) {
        const std::uint8_t header = in[i];
        const std::size_t count = header & kCountMask;
        if (count > capacity - o) return;
        if (header & kLiteralFlag) {
            // The samples are in[i + 1] .. in[i + count].
            if (count > length - 1 - i) return;
            std::memcpy(out + o, in + i + 1, count);
            i += count + 1;
        } else {
            // The loop condition guarantees in[i + 1].
            std::memset(out + o, in[i + 1], count);
            i += 2;
        }
        o += count;
    }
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
