// Expanding one stored run-length row into one channel row.
//
// The packets, and how far a row is decoded, are packet.h's and
// packet_walk.h's: a packet is decoded only when its header is not the
// last element of the row, so a terminating zero that some writers append
// is skipped; a header of count 0 anywhere else does not end the row.
//
// Bounds: nothing is written past the end of `channelRow` and nothing is
// read past the end of `compressed` (the row's `length` bytes). A packet
// that would go beyond either is where decoding of the row stops. A row that
// expands to fewer samples than the channel row holds leaves the rest of it
// as it was (decodeRleRow); the loader relies on what such a row leaves.
#ifndef SGI_RLE_DECODE_H
#define SGI_RLE_DECODE_H

#include "bytes.h"

namespace sgi {

// One byte per sample: headers and samples are bytes. Returns how many
// samples the row produced (at most the channel row's size); the rest of the
// channel row is left as it was.
std::size_t decodeRleRow(Bytes compressed, MutableBytes channelRow);

// The same row, decoded as if into a channel row of `capacity` samples (the
// stopping rule counts against `capacity`), of which only the first
// `samples.size()` are kept (`samples.size()` <= `capacity`). Returns how
// many it kept. Bytes of `samples` past that count are unspecified: packets
// are copied in whole 16-byte blocks wherever 16 bytes remain in both the
// stored row and `samples`, so up to 15 bytes beyond a packet are written
// too. Nothing is written outside `samples`, nothing read outside
// `compressed`.
std::size_t decodeRleRowInto(Bytes compressed, MutableBytes samples, std::size_t capacity);

// Two bytes per sample: every element of the packet format, header and
// sample alike, is a big-endian 16-bit value. The header's count and literal
// flag are bits 0-6 and bit 7 of its low byte; its high byte is ignored.
// `channelRow` receives big-endian 16-bit samples, as a verbatim row holds
// them. Bounds count whole 16-bit values: an odd last byte of `compressed`
// and of `channelRow` is left alone.
void decodeRleRow16(Bytes compressed, MutableBytes channelRow);

} // namespace sgi

#endif
