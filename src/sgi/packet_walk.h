// The packets of one stored run-length row, one at a time, as the decoder
// reads them: each packet's kind, its count and its place in the row.
//
// Takes: the bytes of a stored row (or of its first part: see below), the
// bytes an element takes (1, or 2 for two-byte samples, whose elements are
// big-endian 16-bit values with the header in the low byte), and the offset
// of a packet's header, which is 0 for the first packet and the previous
// packet's offset plus its size after that.
//
// Guarantees: a packet of kind Run or Literal lies wholly inside the row
// (the header and every sample the decoder reads of it); packetAt() reads
// at most the header's byte, at `at + element - 1`, and only when that is
// inside the row. The kinds tell the decoder's stopping rule, once for
// every reader of stored rows:
//   - a packet is decoded only when its header is not the row's last
//     element, so a header of count 0 there (a terminating zero that some
//     writers append) is a Terminator, and decoding ends with it;
//   - a header of count 0 anywhere else is a Run or Literal of count 0,
//     and decoding goes on after it;
//   - a packet that the row does not hold whole is Cut (a literal whose
//     samples pass the row's end, a header of count 1 or more as the last
//     element, or half an element at the end of a two-byte row), and
//     decoding ends before it;
//   - at the row's end there is no packet: End.
// The walk knows nothing of the channel row: a decoder also ends where a
// packet's count would pass the samples it has room for.
//
// A part of a row: a packet that is Run or Literal in the first part of a
// row is the same packet in the whole row; any other kind may be a packet
// that the part does not hold whole.
//
// Never: reads outside the bytes it is given, writes, allocates, does I/O,
// throws, or keeps anything between calls.
#ifndef SGI_PACKET_WALK_H
#define SGI_PACKET_WALK_H

#include "bytes.h"
#include "packet.h"

namespace sgi {

enum class PacketKind : std::uint8_t { Run, Literal, Terminator, Cut, End };

struct Packet {
    PacketKind kind = PacketKind::End;
    std::uint8_t header = 0;  // the header byte (for two-byte elements, the low byte); 0 for half an element
    std::uint32_t count = 0;  // the header's count: the samples a Run or Literal gives
    std::size_t at = 0;       // the offset of the header in the row, in bytes
    std::size_t size = 0;     // bytes to the next packet's header; a Cut or End takes the rest of the row
    std::size_t missing = 0;  // a Cut's bytes that lie past the row's end
};

// The two rules of the walk, for a decoder that reads the headers itself
// (packetAt() is written with them): a header is decoded only when the
// `left` bytes from it on hold two elements, that is when it is not the
// row's last element; and a packet is decoded only when those bytes hold it
// whole.
constexpr bool headerDecoded(std::size_t left, std::size_t element) { return left >= 2 * element; }
constexpr std::size_t packetBytes(std::uint32_t header, std::size_t element) {
    return std::size_t{packetElements(header)} * element;
}
constexpr bool packetWhole(std::uint32_t header, std::size_t left, std::size_t element) {
    return packetBytes(header, element) <= left;
}

constexpr bool decoded(const Packet &p) { return p.kind == PacketKind::Run || p.kind == PacketKind::Literal; }

// The offset of the first sample of a Run or Literal: the element after
// the header.
constexpr std::size_t firstSample(const Packet &p, std::size_t element) { return p.at + element; }

// The packet whose header is at byte `at` of `row`, elements of `element`
// bytes (1 or 2). Any `at` is taken: past the row's end it is End.
constexpr Packet packetAt(Bytes row, std::size_t at, std::size_t element) {
    Packet p;
    p.at = at;
    const std::size_t left = at < row.size() ? row.size() - at : 0;
    if (headerDecoded(left, element)) {
        p.header = row[at + element - 1];
        p.count = packetCount(p.header);
        if (packetWhole(p.header, left, element)) {
            p.kind = isLiteral(p.header) ? PacketKind::Literal : PacketKind::Run;
            p.size = packetBytes(p.header, element);
        } else {
            p.kind = PacketKind::Cut;
            p.size = left;
            p.missing = packetBytes(p.header, element) - left;
        }
        return p;
    }
    p.size = left;
    if (left == 0) return p; // End
    if (left < element) {
        // Half an element.
        p.kind = PacketKind::Cut;
        p.missing = element - left;
        return p;
    }
    // The last element, never decoded: whole only as a packet of count 0,
    // since any other needs a second element.
    p.header = row[at + element - 1];
    p.count = packetCount(p.header);
    if (p.count == 0) {
        p.kind = PacketKind::Terminator;
        p.size = element;
    } else {
        p.kind = PacketKind::Cut;
        p.missing = packetBytes(p.header, element) - left;
    }
    return p;
}

} // namespace sgi

#endif
