#include "formats/sgi_rows.h"

#include <algorithm>

namespace sgitool {

namespace {

constexpr std::uint8_t kLiteralFlag = 0x80; // 1ccccccc
constexpr std::uint8_t kCountMask = 0x7F;   // x1111111

std::uint32_t sampleAt(const std::uint8_t *p, int element) {
    return element == 2 ? std::uint32_t{p[0]} << 8 | p[1] : p[0];
}

} // namespace

RowWalk::RowWalk(const RowLimits &limits) : limits_(limits) {
    // A range that every sample lies in needs no look at the samples.
    const std::uint32_t most = limits.element == 2 ? 0xFFFF : 0xFF;
    checkRange_ = limits.low > 0 || limits.high < most;
}

void RowWalk::samples(const std::uint8_t *from, std::uint64_t count, bool run) {
    if (facts_.samples >= limits_.width) return;
    const std::uint64_t kept = std::min(count, limits_.width - facts_.samples);
    const int e = limits_.element;
    for (std::uint64_t k = 0; k < kept; ++k) {
        const std::uint32_t v = sampleAt(run ? from : from + k * e, e);
        if (v >= limits_.low && v <= limits_.high) {
            if (run) return;
            continue;
        }
        if (facts_.outOfRange == 0) {
            facts_.firstOutAt = facts_.samples + k;
            facts_.firstOutValue = v;
        }
        if (run) {
            facts_.outOfRange += kept;
            return;
        }
        ++facts_.outOfRange;
    }
}

void RowWalk::packet(std::uint8_t header, std::uint64_t at, std::uint64_t count) {
    if (count == 0) {
        if (!zeroPending_ && !facts_.zeroInside) {
            zeroPending_ = true;
            pendingAt_ = at;
            pendingHeader_ = header;
        }
        lastWasZero_ = true;
        return;
    }
    // Samples after a packet of count 0: other readers stopped there.
    if (zeroPending_) {
        facts_.zeroInside = true;
        facts_.zeroAt = pendingAt_;
        facts_.zeroHeader = pendingHeader_;
        zeroPending_ = false;
    }
    facts_.samples += count;
    lastWasZero_ = false;
}

std::size_t RowWalk::take(std::span<const std::uint8_t> piece, bool last) {
    const std::size_t e = static_cast<std::size_t>(limits_.element);
    const std::size_t n = piece.size();
    std::size_t at = 0;
    // A packet is decoded only when its header is not the last element,
    // that is while two elements are left.
    while (n - at >= 2 * e) {
        const std::uint8_t header = piece[at + e - 1];
        const std::uint64_t count = header & kCountMask;
        if (header & kLiteralFlag) {
            const std::size_t need = (1 + count) * e;
            if (need > n - at) {
                if (!last) break;
                // The module stops here, keeping nothing of this packet.
                facts_.cut = true;
                facts_.cutAt = walked_ + at;
                facts_.cutBy = need - (n - at);
                walked_ += n;
                return n;
            }
            if (checkRange_) samples(piece.data() + at + e, count, false);
            packet(header, walked_ + at, count);
            at += need;
        } else {
            if (checkRange_) samples(piece.data() + at + e, count, true);
            packet(header, walked_ + at, count);
            at += 2 * e;
        }
    }
    if (!last) {
        walked_ += at;
        return at;
    }
    std::size_t left = n - at;
    if (left >= e) {
        // A header as the last element is never decoded: a terminating
        // zero, or a packet whose samples are missing.
        const std::uint8_t header = piece[at + e - 1];
        const std::uint64_t count = header & kCountMask;
        if (count == 0) {
            packet(header, walked_ + at, 0);
        } else {
            facts_.cut = true;
            facts_.cutAt = walked_ + at;
            facts_.cutBy = ((header & kLiteralFlag) ? count : 1) * e;
        }
        at += e;
        left -= e;
    }
    if (left > 0 && !facts_.cut) {
        // Half an element: a two-byte row of odd length.
        facts_.cut = true;
        facts_.cutAt = walked_ + at;
        facts_.cutBy = e - left;
    }
    walked_ += n;
    facts_.terminated = lastWasZero_ && !facts_.cut;
    return n;
}

RowFacts walkRow(std::span<const std::uint8_t> row, const RowLimits &limits) {
    RowWalk walk(limits);
    walk.take(row, true);
    return walk.facts();
}

} // namespace sgitool
