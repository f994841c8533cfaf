#include "formats/sgi_rows.h"

#include <algorithm>

#include "packet_walk.h"

namespace sgitool {

namespace {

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
    if (count == 0 && !facts_.zeroEnds) {
        facts_.zeroEnds = true;
        facts_.readersEnd = at + static_cast<std::uint64_t>(limits_.element);
    }
    if (!facts_.zeroEnds) facts_.leading += count;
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
    const sgi::Bytes bytes(piece.data(), piece.size());
    sgi::Packet p = sgi::packetAt(bytes, 0, e);
    for (; sgi::decoded(p); p = sgi::packetAt(bytes, p.at + p.size, e)) {
        if (checkRange_) samples(piece.data() + sgi::firstSample(p, e), p.count, p.kind == sgi::PacketKind::Run);
        packet(p.header, walked_ + p.at, p.count);
    }
    // Anything else may be a packet that a piece before the last does not
    // hold whole: it is walked with the next piece.
    if (!last) {
        walked_ += p.at;
        return p.at;
    }
    // A terminating zero, which the module never decodes, may still be
    // followed by half an element of a two-byte row.
    if (p.kind == sgi::PacketKind::Terminator) {
        packet(p.header, walked_ + p.at, 0);
        p = sgi::packetAt(bytes, p.at + p.size, e);
    }
    if (p.kind == sgi::PacketKind::Cut) {
        // The module stops here, keeping nothing of this packet.
        facts_.cut = true;
        facts_.cutAt = walked_ + p.at;
        facts_.cutBy = p.missing;
    }
    walked_ += bytes.size();
    facts_.terminated = lastWasZero_ && !facts_.cut;
    return bytes.size();
}

RowFacts walkRow(std::span<const std::uint8_t> row, const RowLimits &limits) {
    RowWalk walk(limits);
    walk.take(row, true);
    return walk.facts();
}

} // namespace sgitool
