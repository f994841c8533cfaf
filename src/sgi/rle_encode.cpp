// The encoder walks the row one maximal run at a time. Two scans do the
// work, each four bytes at a time: the end of a run (the first byte that
// differs from the run's value) and, while bytes are being held back, the
// start of the next run of three (the first position x with
// p[x] = p[x + 1] = p[x + 2]). Everything between the two kinds of event is
// copied out in literal packets with memcpy.
#include "rle_encode.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace sgi {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the word scans below take byte 0 of a word to be its low byte");

constexpr std::size_t kMaxCount = 127;
constexpr std::uint8_t kLiteralFlag = 0x80;
constexpr std::uint32_t kOnes = 0x01010101u;
constexpr std::uint32_t kHighs = 0x80808080u;

inline std::uint32_t load32(const std::uint8_t *p) {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The length of the maximal run that starts at `at` (at < n).
std::size_t runLength(const std::uint8_t *p, std::size_t n, std::size_t at) {
    const std::uint8_t v = p[at];
    const std::uint32_t splat = v * kOnes;
    std::size_t i = at + 1;
    for (; i + 4 <= n; i += 4) {
        // The lowest non-zero byte of the difference is the first mismatch.
        const std::uint32_t diff = load32(p + i) ^ splat;
        if (diff != 0) return i + std::countr_zero(diff) / 8 - at;
    }
    while (i < n && p[i] == v) ++i;
    return i - at;
}

inline bool tripleAt(const std::uint8_t *p, std::size_t n, std::size_t at) {
    return at + 2 < n && p[at] == p[at + 1] && p[at + 1] == p[at + 2];
}

// The first position >= from where three equal bytes begin, or n. Byte k
// of (w0 ^ w1) | (w1 ^ w2), for the words at x, x + 1, x + 2, is zero
// exactly when p[x + k] = p[x + k + 1] = p[x + k + 2]. The zero-byte test
// (v - 0x01..) & ~v & 0x80.. can mark bytes above a zero byte falsely, but
// never one below the first, so its lowest mark is exact.
std::size_t findTriple(const std::uint8_t *p, std::size_t n, std::size_t from) {
    std::size_t x = from;
    for (; x + 6 <= n; x += 4) {
        const std::uint32_t w1 = load32(p + x + 1);
        const std::uint32_t v = (load32(p + x) ^ w1) | (w1 ^ load32(p + x + 2));
        const std::uint32_t zero = (v - kOnes) & ~v & kHighs;
        if (zero != 0) return x + std::countr_zero(zero) / 8;
    }
    for (; x + 2 < n; ++x)
        if (tripleAt(p, n, x)) return x;
    return n;
}

struct Packets {
    const std::uint8_t *row;
    std::uint8_t *out;
    std::size_t size = 0;

    void run(std::size_t count, std::uint8_t value) {
        out[size++] = static_cast<std::uint8_t>(count);
        out[size++] = value;
    }
    void literals(std::size_t from, std::size_t to) {
        while (from < to) {
            const std::size_t m = to - from < kMaxCount ? to - from : kMaxCount;
            out[size++] = static_cast<std::uint8_t>(kLiteralFlag | m);
            std::memcpy(out + size, row + from, m);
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
    Packets packets{p, out.data()};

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
