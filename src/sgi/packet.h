// The run-length packet format, written once for the decoder, the encoder
// and sgitool's reading of stored rows. A stored row is a sequence of
// packets, each starting with a header element (for two-byte samples a
// big-endian 16-bit element, of which the low byte is the header and the
// high byte is ignored):
//
//   header 1ccccccc   literal: the next count samples, in order
//   header 0ccccccc   run:     the next sample, count times
//
// The count is the header's low seven bits, 0 to kMaxCount. A header of
// count 0 is a packet too: 0x00 a run of nothing (header and sample),
// 0x80 a literal of nothing (the header alone). How far a row is decoded,
// packet by packet, is packet_walk.h.
//
// The functions below take a header byte and nothing else; they are
// constexpr and free of branches, so that the decoder's block loop uses
// them as they stand.
#ifndef SGI_PACKET_H
#define SGI_PACKET_H

#include <cstddef>
#include <cstdint>

namespace sgi {

constexpr unsigned kLiteralBit = 7;
constexpr std::uint8_t kLiteralFlag = 1u << kLiteralBit; // 1ccccccc
constexpr std::uint8_t kCountMask = kLiteralFlag - 1;      // x1111111
constexpr std::size_t kMaxCount = kCountMask;
// The longest packet, in elements: a literal's header and kMaxCount samples.
constexpr std::size_t kMaxPacketElements = kMaxCount + 1;

// Each function takes a header byte (0 to 255), widened: the decoder's
// block loop keeps it in a 32-bit register.

// The samples the packet gives.
constexpr std::uint32_t packetCount(std::uint32_t header) { return header & kCountMask; }

constexpr bool isLiteral(std::uint32_t header) { return (header & kLiteralFlag) != 0; }

// All ones for a literal's header, zero for a run's: a choice between the
// two without a branch. (The flag is the byte's top bit.)
constexpr std::uint32_t literalMask(std::uint32_t header) { return 0u - (header >> kLiteralBit); }

// The elements the packet takes in the row, its header included: 1 + count
// for a literal, 2 for a run. (For a literal of nothing, count - 1 wraps and
// the sum wraps back to 1, in 32-bit arithmetic.)
constexpr std::uint32_t packetElements(std::uint32_t header) {
    return 2u + ((packetCount(header) - 1u) & literalMask(header));
}

static_assert(packetElements(0x00) == 2 && packetElements(0x7F) == 2);
static_assert(packetElements(0x80) == 1 && packetElements(0x81) == 2 && packetElements(0xFF) == kMaxPacketElements);

} // namespace sgi

#endif
