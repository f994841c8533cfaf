// Encoding one channel row into run-length packets, the packets that
// rle_decode.h expands:
//
//   header 0ccccccc, byte       run:     the byte, count times
//   header 1ccccccc, count bytes literal: the bytes as they stand
//
// Which packets a row gets is fixed byte for byte, so that every file the
// module writes is reproducible. Seen over the row's maximal runs of equal
// bytes, the choices are:
//
//   - A run of three or more bytes becomes run packets of 127 and then one
//     of the remainder. A remainder of one byte is held back as a literal;
//     a remainder of two is a pair (below).
//   - Every other byte is held back, and held-back bytes go out in literal
//     packets of at most 127 only when a run of three or more begins or the
//     row ends. Held-back bytes are therefore always one contiguous stretch
//     of the row, and they are copied straight from it.
//   - A pair of equal bytes becomes the run packet (2, b) only when nothing
//     is held back before it (the row's first run, the run after a lone
//     first byte, or the remainder of a long run) and it is followed at
//     once by a run of three or more or by the end of the row. Otherwise it
//     joins the literals.
//   - A first byte that differs from the second, where the second and third
//     are equal, becomes the run packet (1, b) rather than a literal.
//   - A row of one byte is the run packet (1, b).
//
// A row ends with its last packet: no terminating zero is appended. No byte
// of the row costs more than two bytes of output, so 2 x n bytes always
// suffice for a row of n.
#ifndef SGI_RLE_ENCODE_H
#define SGI_RLE_ENCODE_H

#include <cstddef>

#include "bytes.h"

namespace sgi {

// Encodes `row` into `out` and returns the number of bytes written. `out`
// must hold at least 2 x row.size() bytes; a smaller `out` gets nothing
// and the result is 0.
std::size_t encodeRleRow(Bytes row, MutableBytes out);

// Two bytes per sample: the same packets over 16-bit elements, the
// packet format rle_decode.h's decodeRleRow16 expands. `row` holds
// row.size() / 2 big-endian samples, as a verbatim row holds them (an odd
// last byte is no sample and is left alone); every element written, header
// and sample alike, is a big-endian 16-bit value, a header's count and
// literal flag in its low byte and its high byte zero. The packet choices
// are those above, made over samples instead of bytes: a row of samples
// below 256 gives, element for element, the packets encodeRleRow gives
// for the bytes of those values. A row ends with its last packet.
//
// Returns the number of bytes written, always even. `out` must hold at
// least 2 x row.size() bytes (no sample costs more than two elements); a
// smaller `out` gets nothing and the result is 0. Writes nothing past the
// returned size, reads nothing outside `row`, allocates nothing.
std::size_t encodeRleRow16(Bytes row, MutableBytes out);

} // namespace sgi

#endif
