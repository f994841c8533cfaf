// Moving samples between channel planes and interleaved rows: the loader's
// interleaving and the saver's extraction. Pure functions on explicit
// pointers and widths; none allocates, none keeps anything.
//
//   interleaved row  width x channels bytes, pixel x at x x channels,
//                    channel c of it at x x channels + c
//   plane            width bytes, one channel's samples
//
// Contracts common to all of them: every pointer names at least the bytes
// its comment gives; nothing outside those is read or written. The SSE2
// paths take sixteen pixels a step and the last few one at a time, and give
// the same bytes as the step-by-step loop each comment states. Where SSSE3
// shortens a kernel, a pick function gives the one for the processor
// (`ssse3`: hasSsse3() in cpu.h); both give the same bytes.
//
// Aliasing. The loader gathers the planes of one row in place (see the top
// of loader.cpp): for three and four channels the first plane (or the pairs
// of the first two) lies in the upper part of the row itself, from byte
// 2 x width, the area called R2. interleave3Planes and interleave4Planes
// allow exactly that overlap and no other; every other argument must not
// overlap the output.
#ifndef SGI_PLANES_H
#define SGI_PLANES_H

#include <cstdint>

namespace sgi {

// ---- Load: planes into an interleaved row ----------------------------

// Puts one channel row of `width` two-byte samples into its place in the
// interleaved row of one-byte samples: sample x of channel c goes to byte
// x x channels + c. Samples are big-endian and are brought to one byte as
// (v + 128) / 257, the nearest 8-bit value. Nothing else of the row is
// touched.
using Interleave16 = void (*)(std::uint8_t *row, const std::uint8_t *channelRow, std::int32_t c,
                              std::int32_t width);

// The Interleave16 for 1, 3 or 4 channels (anything else gets 4's).
Interleave16 pickInterleave16(std::int32_t channels);

// pairs[2x] = a[x], pairs[2x + 1] = b[x] for x < width. `pairs` holds
// 2 x width bytes and overlaps neither a nor b.
void pairPlanes(std::uint8_t *pairs, const std::uint8_t *a, const std::uint8_t *b,
                std::uint32_t width);

// row[3x + c] = plane c at x, for x < width. c0 may be row + 2 x width (R2):
// every step reads its samples before it writes, and its writes end at or
// below the samples later steps read (3x + 48 against 2 x width + x + 16, as
// x + 16 <= width; pixel by pixel 3x + 3 against 2 x width + x + 1). c1 and
// c2 do not overlap the row.
using Interleave3 = void (*)(std::uint8_t *row, const std::uint8_t *c0, const std::uint8_t *c1,
                             const std::uint8_t *c2, std::uint32_t width);
Interleave3 pickInterleave3(bool ssse3);

// row[4x .. 4x + 3] = pairs[2x], pairs[2x + 1], c2[x], c3[x], for x < width.
// pairs may be row + 2 x width (R2): each step reads before it writes, and
// its 64 bytes from 4x end at or below the pairs of the next step
// (2 x width + 2x + 32, as x + 16 <= width); the same holds pixel by pixel.
// c2 and c3 do not overlap the row.
void interleave4Planes(std::uint8_t *row, const std::uint8_t *pairs, const std::uint8_t *c2,
                       const std::uint8_t *c3, std::uint32_t width);

// ---- Save: an interleaved row into planes ----------------------------

// plane[x] = row[x x channels + c] for x < width: reads exactly
// width x channels bytes of `row`, writes width bytes of `plane`, which
// does not overlap it.
using Extract = void (*)(const std::uint8_t *row, std::int32_t c, std::uint32_t width,
                         std::uint8_t *plane);

// The Extract for 3 or 4 channels; none (nullptr) for one channel, whose
// row is its own plane.
Extract pickExtract(std::int32_t channels, bool ssse3);

} // namespace sgi

#endif
