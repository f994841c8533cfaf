// The encoder walks the row one maximal run at a time. Two scans do the
// work, each sixteen bytes at a time with SSE2 compares: the end of a run
// (the first byte that differs from the run's value) and, while bytes are
// being held back, the start of the next run of three (the first position
// x with p[x] = p[x + 1] = p[x + 2]). Everything between the two kinds of
// event is copied out in literal packets.
//
// Photographs make hundreds of packets a row, most of them a few bytes
// long, so the cost per packet matters more than the cost per byte: each
// scan's first sixteen bytes usually decide it, and short literals are
// copied in whole sixteen-byte blocks where both the row and the output
// have the room (the extra bytes land past the packet and are overwritten
// by the next one, or lie beyond the returned size).
#include "rle_encode.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

namespace sgi {

namespace {

constexpr std::size_t kMaxCount = 127;
constexpr std::uint8_t kLiteralFlag = 0x80;
constexpr std::size_t kBlock = 16;

inline __m128i load16(const std::uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// One bit a byte of the sixteen at p: set where the byte equals `splat`'s.
inline unsigned equalMask(const std::uint8_t *p, __m128i splat) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(p), splat)));
}

// One bit a position x of the sixteen from p: set where p[x], p[x + 1] and
// p[x + 2] are equal. Reads p[0] to p[17].
inline unsigned tripleMask(const std::uint8_t *p) {
    const __m128i b = load16(p + 1);
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(load16(p), b), _mm_cmpeq_epi8(b, load16(p + 2)));
    return static_cast<unsigned>(_mm_movemask_epi8(same));
}

// The length of the maximal run that starts at `at` (at < n).
std::size_t runLength(const std::uint8_t *p, std::size_t n, std::size_t at) {
    const std::uint8_t v = p[at];
    std::size_t i = at + 1;
    if (n >= kBlock) {
        const __m128i splat = _mm_set1_epi8(static_cast<char>(v));
        for (; i + kBlock <= n; i += kBlock) {
            const unsigned differs = ~equalMask(p + i, splat) & 0xFFFFu;
            if (differs != 0) return i + std::countr_zero(differs) - at;
        }
        // The last bytes: the row's final sixteen, with the bits of the
        // bytes already seen shifted out.
        if (i < n) {
            const std::size_t base = n - kBlock;
            const unsigned differs = (~equalMask(p + base, splat) & 0xFFFFu) >> (i - base);
            return (differs != 0 ? i + std::countr_zero(differs) : n) - at;
        }
        return i - at;
    }
    while (i < n && p[i] == v) ++i;
    return i - at;
}

inline bool tripleAt(const std::uint8_t *p, std::size_t n, std::size_t at) {
    return at + 2 < n && p[at] == p[at + 1] && p[at + 1] == p[at + 2];
}

// The first position >= from where three equal bytes begin, or n.
std::size_t findTriple(const std::uint8_t *p, std::size_t n, std::size_t from) {
    constexpr std::size_t kSpan = kBlock + 2; // the bytes one tripleMask reads
    std::size_t x = from;
    if (n >= kSpan) {
        for (; x + kSpan <= n; x += kBlock) {
            const unsigned found = tripleMask(p + x);
            if (found != 0) return x + std::countr_zero(found);
        }
        // The last positions that can start a run of three (up to n - 3):
        // the row's final window, with the positions already seen shifted out.
        if (x + 2 < n) {
            const std::size_t base = n - kSpan;
            const unsigned found = tripleMask(p + base) >> (x - base);
            if (found != 0) return x + std::countr_zero(found);
        }
        return n;
    }
    for (; x + 2 < n; ++x)
        if (tripleAt(p, n, x)) return x;
    return n;
}

struct Packets {
    const std::uint8_t *row;
    std::size_t rowSize;
    std::uint8_t *out;
    std::size_t outSize;
    std::size_t size = 0;

    void run(std::size_t count, std::uint8_t value) {
        out[size++] = static_cast<std::uint8_t>(count);
        out[size++] = value;
    }
    void literals(std::size_t from, std::size_t to) {
        while (from < to) {
            const std::size_t m = to - from < kMaxCount ? to - from : kMaxCount;
            out[size++] = static_cast<std::uint8_t>(kLiteralFlag | m);
            // Whole blocks when the row can be read and the output written
            // that far; the bytes past m are overwritten by what follows or
            // lie past the end of the encoded row.
            const std::size_t blocks = (m + kBlock - 1) / kBlock * kBlock;
            if (from + blocks <= rowSize && size + blocks <= outSize) {
                for (std::size_t k = 0; k < blocks; k += kBlock)
                    std::memcpy(out + size + k, row + from + k, kBlock);
            } else {
                std::memcpy(out + size, row + from, m);
            }
            size += m;
            from += m;
        }
    }
};

} // namespace

std::size_t encodeRleRow(Bytes row, MutableBytes out) {
    const std::size_t n = row.size();
    if (n == 0 || out.size() / 2 < n) return 0;
    const std::uint8_t *p = row.data();
    Packets packets{p, n, out.data(), out.size()};

    if (n == 1) {
        packets.run(1, p[0]);
        return packets.size;
    }

    std::size_t pos = 0;
    if (n >= 3 && p[1] != p[0] && p[2] == p[1]) {
        packets.run(1, p[0]); // a lone first byte before a run of two or more
        pos = 1;
    }
    // Only the row's first run (from 0, or from 1 after the lone first byte)
    // can be a pair with nothing held back before it; after a long run,
    // the byte that follows it is held back at once.
    bool firstRun = true;

    // At the top of the loop pos starts a maximal run and nothing is held
    // back. Each pass settles one run, and then whatever it holds back
    // together with everything up to the next run of three.
    while (pos < n) {
        const bool pairMayRun = firstRun;
        firstRun = false;
        const std::size_t length = runLength(p, n, pos);
        const std::uint8_t value = p[pos];
        const std::size_t end = pos + length;
        std::size_t held; // bytes from here to `end` are held back
        if (length >= 3) {
            const std::size_t full = (length - 1) / kMaxCount;
            for (std::size_t k = 0; k < full; ++k) packets.run(kMaxCount, value);
            const std::size_t rest = length - full * kMaxCount; // 1 to 127
            if (rest >= 3) {
                // Whatever follows up to the next run of three is held back
                // (possibly nothing).
                packets.run(rest, value);
                held = end;
            } else {
                held = end - rest;
            }
            if (rest == 2 && (end == n || tripleAt(p, n, end))) {
                packets.run(2, value);
                pos = end;
                continue;
            }
        } else if (length == 2 && pairMayRun && (end == n || tripleAt(p, n, end))) {
            packets.run(2, value);
            pos = end;
            continue;
        } else {
            held = pos;
        }
        // Short runs up to the next run of three join the held-back bytes.
        const std::size_t next = findTriple(p, n, end);
        packets.literals(held, next);
        pos = next;
    }
    return packets.size;
}

} // namespace sgi
