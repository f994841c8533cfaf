// The encoder walks the row one maximal run at a time, asking two
// questions: where does the run that starts here end, and, while bytes are
// being held back, where does the next run of three begin (the first
// position x with p[x] = p[x + 1] = p[x + 2])? Everything between the two
// kinds of event is copied out in literal packets.
//
// Photographs make hundreds of packets a row, most of them a few bytes
// long, so what counts is the time from one answer to the next: each
// depends on the one before. Both questions are therefore answered from
// two bit maps of a window of the row, filled beforehand sixteen positions
// at a time with SSE2 compares (work that depends on no answer), so that an
// answer is one word read, a shift and a count of trailing zeros. Short
// literals are copied in whole sixteen-byte blocks where both the row and
// the output have the room; the bytes past a packet are overwritten by the
// next one or lie beyond the returned size.
#include "rle_encode.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "packet.h"
#include "simd.h"

namespace sgi {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the bit maps are read a byte at a time: bit k of a word is bit k % 8 of its byte k / 8");

constexpr std::size_t kBlock = 16;

inline bool tripleAt(const std::uint8_t *p, std::size_t n, std::size_t at) {
    return at + 2 < n && p[at] == p[at + 1] && p[at + 1] == p[at + 2];
}

// The two bit maps over a window of kWindow positions from base_, bit k of
// word w standing for position base_ + 32 w + k:
//
//   ends_     the position is the last of a maximal run: the row ends after
//             it or the next byte differs
//   triples_  a run of three begins there
//
// Positions past the row have neither bit. Questions come in increasing
// order of position, so the window only ever moves forward; it moves when a
// question reaches past its end.
class Scan {
public:
    Scan(const std::uint8_t *p, std::size_t n) : p_(p), n_(n) { fill(0); }

    // The length of the maximal run that starts at `at` (at < n).
    std::size_t runLength(std::size_t at) { return find(ends_, at) + 1 - at; }
    // The first position >= from where three equal bytes begin, or n.
    std::size_t findTriple(std::size_t from) { return find(triples_, from); }

    // Both answers for the run at `at` (at < n) in one look, the usual
    // way through a row: its length, and the first run of three from its
    // end on. Both bit maps are read at the same place, so the second answer
    // waits only for the first's count of zeros, not for another read.
    // Where the 25 or more positions seen from `at` do not settle both, the
    // run of three is left to findTriple (`next` is kUnknown).
    static constexpr std::size_t kUnknown = ~std::size_t{0};
    struct Answer {
        std::size_t length, next;
    };
    Answer look(std::size_t at) {
        const std::size_t offset = at - base_;
        if (offset < kWindow) {
            const std::uint32_t ends = peek(ends_, offset);
            if (ends != 0) {
                const std::size_t length = std::countr_zero(ends) + 1; // 1 to 32
                // Two shifts: one by 32 would not be defined.
                const std::uint32_t triples = peek(triples_, offset) >> 1 >> (length - 1);
                return {length, triples != 0 ? at + length + std::countr_zero(triples) : kUnknown};
            }
        }
        return {runLength(at), kUnknown};
    }

private:
    static constexpr std::size_t kWindow = 2048;
    static constexpr std::size_t kWords = kWindow / 32;

    // The first position >= from whose bit is set in `bits`, or n. The
    // first look reads the 32 bits from the byte that holds `from`'s bit,
    // so that at least the next 25 positions are seen at once, whatever
    // from's place in its word (the word after the last is always zero).
    static std::uint32_t peek(const std::uint32_t *bits, std::size_t offset) {
        std::uint32_t word;
        std::memcpy(&word, reinterpret_cast<const std::uint8_t *>(bits) + offset / 8, sizeof word);
        return word >> offset % 8;
    }

    std::size_t find(const std::uint32_t *bits, std::size_t from) {
        for (;;) {
            const std::size_t offset = from - base_;
            if (offset < kWindow) {
                const std::uint32_t first = peek(bits, offset);
                if (first != 0) return from + std::countr_zero(first);
                for (std::size_t w = offset / 32 + 1; w < kWords; ++w)
                    if (bits[w] != 0) return base_ + 32 * w + std::countr_zero(bits[w]);
            }
            const std::size_t next = base_ + kWindow;
            if (next >= n_) return n_;
            from = from > next ? from : next;
            fill(from);
        }
    }

    void fill(std::size_t base) {
        base_ = base;
        const std::uint8_t *p = p_ + base;
        const std::size_t count = n_ - base < kWindow ? n_ - base : kWindow;
        std::size_t k = 0;
        // Thirty-two positions a step while their three compares (bytes k
        // to k + 33) stay inside the row: equal[k] is p[k] = p[k + 1], and a
        // run of three begins where equal[k] and equal[k + 1] both hold.
        for (; k + 32 <= count && base + k + 34 <= n_; k += 32) {
            std::uint32_t ends = 0, triples = 0;
            for (std::size_t half = 0; half < 32; half += 16) {
                const __m128i next = load16(p + k + half + 1);
                const __m128i equal = _mm_cmpeq_epi8(load16(p + k + half), next);
                const __m128i equal2 = _mm_cmpeq_epi8(next, load16(p + k + half + 2));
                const auto e = static_cast<std::uint32_t>(_mm_movemask_epi8(equal));
                const auto t = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(equal, equal2)));
                ends |= (~e & 0xFFFFu) << half;
                triples |= t << half;
            }
            ends_[k / 32] = ends;
            triples_[k / 32] = triples;
        }
        // The rest, and the word after the last, start clear.
        for (std::size_t w = k / 32; w <= kWords; ++w) ends_[w] = triples_[w] = 0;
        // Near the end of the row sixteen positions a step (bytes k to
        // k + 17), then the last few one at a time; positions past the row
        // get no bits.
        for (; k + 16 <= count && base + k + 18 <= n_; k += 16) {
            const __m128i next = load16(p + k + 1);
            const __m128i equal = _mm_cmpeq_epi8(load16(p + k), next);
            const __m128i equal2 = _mm_cmpeq_epi8(next, load16(p + k + 2));
            const auto e = static_cast<std::uint32_t>(_mm_movemask_epi8(equal));
            const auto t = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(equal, equal2)));
            ends_[k / 32] |= (~e & 0xFFFFu) << (k % 32);
            triples_[k / 32] |= t << (k % 32);
        }
        for (; k < count; ++k) {
            const std::size_t at = base + k;
            const bool end = at + 1 == n_ || p_[at] != p_[at + 1];
            ends_[k / 32] |= std::uint32_t{end} << (k % 32);
            triples_[k / 32] |= std::uint32_t{tripleAt(p_, n_, at)} << (k % 32);
        }
    }

    const std::uint8_t *p_;
    std::size_t n_;
    std::size_t base_ = 0;
    std::uint32_t ends_[kWords + 1];
    std::uint32_t triples_[kWords + 1];
};

// The packets written so far end at `at`. Every packet covers at least as
// many row bytes as it has bytes of its own less one, and never fewer than
// half its size, so after the first k bytes of the row at most 2 k bytes
// are written: whenever a packet's source lies 16 or more bytes before the
// end of the row, 2 x n leaves room for a whole block after its header.
struct Packets {
    const std::uint8_t *row;
    std::size_t rowSize;
    std::uint8_t *start;
    std::uint8_t *at;

    std::size_t size() const { return static_cast<std::size_t>(at - start); }

    void run(std::size_t count, std::uint8_t value) {
        at[0] = static_cast<std::uint8_t>(count);
        at[1] = value;
        at += 2;
    }
    void literals(std::size_t from, std::size_t to) {
        const std::size_t m = to - from;
        // The common case, a stretch of at most sixteen bytes (or none),
        // without a branch on its length: the header and one block go out
        // always, and the end moves past them only if there is a packet.
        if (m <= kBlock && from + kBlock <= rowSize) {
            at[0] = static_cast<std::uint8_t>(kLiteralFlag | m);
            std::memcpy(at + 1, row + from, kBlock);
            at += m + (m != 0);
            return;
        }
        while (from < to) {
            const std::size_t c = to - from < kMaxCount ? to - from : kMaxCount;
            *at++ = static_cast<std::uint8_t>(kLiteralFlag | c);
            // Whole blocks while the row can be read that far (and so, as
            // above, the output written).
            const std::size_t blocks = (c + kBlock - 1) / kBlock * kBlock;
            if (from + blocks <= rowSize) {
                for (std::size_t k = 0; k < blocks; k += kBlock)
                    std::memcpy(at + k, row + from + k, kBlock);
            } else {
                std::memcpy(at, row + from, c);
            }
            at += c;
            from += c;
        }
    }
};

} // namespace

std::size_t encodeRleRow(Bytes row, MutableBytes out) {
    const std::size_t n = row.size();
    if (n == 0 || out.size() / 2 < n) return 0;
    const std::uint8_t *p = row.data();
    Packets packets{p, n, out.data(), out.data()};

    if (n == 1) {
        packets.run(1, p[0]);
        return packets.size();
    }

    std::size_t pos = 0;
    if (n >= 3 && p[1] != p[0] && p[2] == p[1]) {
        packets.run(1, p[0]); // a lone first byte before a run of two or more
        pos = 1;
    }
    Scan scan(p, n);

    // The row's first run (from 0, or from 1 after the lone first byte) is
    // the only one that can be shorter than three, and the only pair that
    // can have nothing held back before it: every later run starts where a
    // run of three was found. A pair or a single byte here is held back
    // with everything up to the next run of three, unless the pair is
    // followed at once by a run of three or the end of the row.
    // (Told from the bytes themselves: the scan's questions must come in
    // increasing order, and a run of three or more is asked about below.)
    if (!tripleAt(p, n, pos)) {
        const std::size_t end = pos + (pos + 1 < n && p[pos + 1] == p[pos] ? 2 : 1);
        if (end - pos == 2 && (end == n || tripleAt(p, n, end))) {
            packets.run(2, p[pos]);
            pos = end;
        } else {
            const std::size_t next = scan.findTriple(end);
            packets.literals(pos, next);
            pos = next;
        }
    }

    // From here on pos starts a maximal run of three or more, and nothing is
    // held back. Each pass settles one run, and then everything up to the
    // next run of three, which is held back and goes out as literals.
    while (pos < n) {
        const Scan::Answer answer = scan.look(pos);
        const std::size_t length = answer.length;
        const std::uint8_t value = p[pos];
        const std::size_t end = pos + length;
        if (answer.next != Scan::kUnknown) {
            // The usual case: a run of at most 32, settled in one look.
            packets.run(length, value);
            packets.literals(end, answer.next);
            pos = answer.next;
            continue;
        }
        std::size_t held; // bytes from here to `end` are held back
        const std::size_t full = (length - 1) / kMaxCount;
        for (std::size_t k = 0; k < full; ++k) packets.run(kMaxCount, value);
        const std::size_t rest = length - full * kMaxCount; // 1 to 127
        if (rest >= 3) {
            // Whatever follows up to the next run of three is held back
            // (possibly nothing).
            packets.run(rest, value);
            held = end;
        } else {
            // A remainder of one or two: a pair followed at once by a run
            // of three or the end of the row is a run packet; otherwise it
            // joins what is held back.
            if (rest == 2 && (end == n || tripleAt(p, n, end))) {
                packets.run(2, value);
                pos = end;
                continue;
            }
            held = end - rest;
        }
        const std::size_t next = scan.findTriple(end);
        packets.literals(held, next);
        pos = next;
    }
    return packets.size();
}

// ---- Two bytes a sample ---------------------------------------------------
//
// The same walk over the row's maximal runs, one sample at a time: a 16-bit
// row is half as many samples as bytes, and its rows are rarer (16-bit
// pictures), so the scan is plain. Two samples are equal when their two
// bytes are: they are compared as loaded, in the machine's order.

namespace {

class Row16 {
public:
    Row16(const std::uint8_t *p, std::size_t n) : p_(p), n_(n) {}

    bool equal(std::size_t a, std::size_t b) const { return load(a) == load(b); }
    // Three equal samples begin at `at`.
    bool triple(std::size_t at) const { return at + 2 < n_ && equal(at, at + 1) && equal(at + 1, at + 2); }
    // The length of the maximal run that starts at `at` (at < n).
    std::size_t runLength(std::size_t at) const {
        const std::uint16_t v = load(at);
        std::size_t end = at + 1;
        while (end < n_ && load(end) == v) ++end;
        return end - at;
    }
    // The first position >= from where three equal samples begin, or n.
    std::size_t findTriple(std::size_t from) const {
        for (std::size_t k = from; k + 2 < n_; ++k) {
            if (!equal(k + 1, k + 2)) {
                ++k; // no run of three begins at k or at k + 1
                continue;
            }
            if (equal(k, k + 1)) return k;
        }
        return n_;
    }

private:
    std::uint16_t load(std::size_t k) const {
        std::uint16_t v;
        std::memcpy(&v, p_ + 2 * k, sizeof v);
        return v;
    }

    const std::uint8_t *p_;
    std::size_t n_;
};

// The elements written so far end at `at`; samples are copied as the row
// holds them (big-endian already), headers written as 00 hh.
struct Packets16 {
    const std::uint8_t *row;
    std::uint8_t *start;
    std::uint8_t *at;

    std::size_t size() const { return static_cast<std::size_t>(at - start); }

    void header(std::size_t value) {
        at[0] = 0;
        at[1] = static_cast<std::uint8_t>(value);
        at += 2;
    }
    // A run of `count` copies of sample `from`.
    void run(std::size_t count, std::size_t from) {
        header(count);
        std::memcpy(at, row + 2 * from, 2);
        at += 2;
    }
    void literals(std::size_t from, std::size_t to) {
        while (from < to) {
            const std::size_t c = to - from < kMaxCount ? to - from : kMaxCount;
            header(kLiteralFlag | c);
            std::memcpy(at, row + 2 * from, 2 * c);
            at += 2 * c;
            from += c;
        }
    }
};

} // namespace

std::size_t encodeRleRow16(Bytes row, MutableBytes out) {
    const std::size_t n = row.size() / 2;
    if (n == 0 || out.size() / 2 < row.size()) return 0;
    const Row16 s(row.data(), n);
    Packets16 packets{row.data(), out.data(), out.data()};

    if (n == 1) {
        packets.run(1, 0);
        return packets.size();
    }
    std::size_t pos = 0;
    if (n >= 3 && !s.equal(0, 1) && s.equal(1, 2)) {
        packets.run(1, 0); // a lone first sample before a run of two or more
        pos = 1;
    }
    // The row's first run, the only one that can be shorter than three
    // (as in encodeRleRow).
    if (!s.triple(pos)) {
        const std::size_t end = pos + (pos + 1 < n && s.equal(pos, pos + 1) ? 2 : 1);
        if (end - pos == 2 && (end == n || s.triple(end))) {
            packets.run(2, pos);
            pos = end;
        } else {
            const std::size_t next = s.findTriple(end);
            packets.literals(pos, next);
            pos = next;
        }
    }
    // From here on pos starts a maximal run of three or more, and nothing is
    // held back.
    while (pos < n) {
        const std::size_t length = s.runLength(pos);
        const std::size_t end = pos + length;
        const std::size_t full = (length - 1) / kMaxCount;
        for (std::size_t k = 0; k < full; ++k) packets.run(kMaxCount, pos);
        const std::size_t rest = length - full * kMaxCount; // 1 to 127
        std::size_t held; // samples from here to `end` are held back
        if (rest >= 3) {
            packets.run(rest, pos);
            held = end;
        } else {
            if (rest == 2 && (end == n || s.triple(end))) {
                packets.run(2, pos);
                pos = end;
                continue;
            }
            held = end - rest;
        }
        const std::size_t next = s.findTriple(end);
        packets.literals(held, next);
        pos = next;
    }
    return packets.size();
}

} // namespace sgi
