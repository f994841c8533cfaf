// The run-length packet format, shared by the decoder and the encoder.
// A stored row is a sequence of packets, each starting with a one-byte
// header (for two-byte samples, the low byte of a 16-bit element):
//
//   header 1ccccccc   literal: the next count samples, in order
//   header 0ccccccc   run:     the next sample, count times
//
// The count is the header's low seven bits, 0 to kMaxCount.
#ifndef SGI_PACKET_H
#define SGI_PACKET_H

#include <cstddef>
#include <cstdint>

namespace sgi {

constexpr std::uint8_t kLiteralFlag = 0x80; // 1ccccccc
constexpr std::uint8_t kCountMask = 0x7F;   // x1111111
constexpr std::size_t kMaxCount = kCountMask;

} // namespace sgi

#endif
