// One stored run-length row walked packet by packet, as the module decodes
// it, for `sgitool check` and `info`: how many samples it gives, whether it
// ends with a terminating zero, where a packet of count 0 stops other
// readers early, whether its last packet is cut, and which samples fall
// outside the header's range. The packets, and how far the module decodes
// a row, are the codec's packet walk (packet_walk.h); this adds what the
// tool reports of them. Nothing is read outside the bytes it is given.
//
// Other readers end a row at its first packet of count 0, which is why a
// row written for them ends with one.
#ifndef SGITOOL_SGI_ROWS_H
#define SGITOOL_SGI_ROWS_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "packet.h"

namespace sgitool {

struct RowLimits {
    std::uint64_t width = 0; // the samples a row must give
    int element = 1;         // bytes an element: 1 or 2
    // The header's minimum and maximum pixel values; samples outside them
    // are counted only when the range is narrower than the samples can be.
    std::uint32_t low = 0, high = 0xFFFFFFFF;
};

struct RowFacts {
    std::uint64_t samples = 0; // what the whole packets give
    bool terminated = false;   // the last packet is of count 0
    // The last packet runs past the row (a literal's samples, a run's
    // sample, or half an element of a two-byte row): cutAt is its offset in
    // the row, cutBy how many bytes it lacks.
    bool cut = false;
    std::uint64_t cutAt = 0, cutBy = 0;
    // The first packet of count 0 after which the module still finds
    // samples, where other readers end the row: its offset and header.
    bool zeroInside = false;
    std::uint64_t zeroAt = 0;
    std::uint8_t zeroHeader = 0;
    // The row as other readers take it, who end it at its first packet of
    // count 0 (the terminator among them): the samples before that packet;
    // whether the row has one, and then where their walk ends, the byte
    // after its header element.
    std::uint64_t leading = 0;
    bool zeroEnds = false;
    std::uint64_t readersEnd = 0;
    // Samples among the first `width` outside the range; the first such
    // one's index in the row and value.
    std::uint64_t outOfRange = 0;
    std::uint64_t firstOutAt = 0;
    std::uint32_t firstOutValue = 0;
};

// The longest packet: a literal's header and 127 samples, of two bytes.
constexpr std::size_t kMaxPacketBytes = 2 * sgi::kMaxPacketElements;

// A row walked in pieces, so that a row of any length is walked without
// being held: each piece continues the row where the walk stopped.
class RowWalk {
public:
    explicit RowWalk(const RowLimits &limits);

    // Walks the whole packets at the start of `piece`, which holds the
    // row's bytes from the offset walked so far on; `last` says the piece
    // ends the row. Returns the bytes walked: all of them when `last`;
    // otherwise it stops before a packet that `piece` does not hold whole,
    // and a piece of at least kMaxPacketBytes always moves it on.
    std::size_t take(std::span<const std::uint8_t> piece, bool last);
    // What the row is, once its last piece has been taken.
    const RowFacts &facts() const { return facts_; }

private:
    void packet(std::uint8_t header, std::uint64_t at, std::uint64_t count);
    void samples(const std::uint8_t *from, std::uint64_t count, bool run);

    RowLimits limits_;
    bool checkRange_;
    RowFacts facts_;
    std::uint64_t walked_ = 0; // bytes of the row before the next piece
    bool lastWasZero_ = false;
    bool zeroPending_ = false; // a count-0 packet with nothing after it yet
    std::uint64_t pendingAt_ = 0;
    std::uint8_t pendingHeader_ = 0;
};

// The whole row at once.
RowFacts walkRow(std::span<const std::uint8_t> row, const RowLimits &limits);

} // namespace sgitool

#endif
