// The limits of the format as the codec applies them, in one place:
//
//   kMaxDimension  width and height: signed 16-bit header fields (the
//                  public SGI_MAX_DIMENSION)
//   kMaxChannels   channels a file of ours carries: 1, 3 or 4
//   kMaxOffset     the last byte offset the host's seek can name: it takes
//                  a signed 32-bit offset, so every byte read or written
//                  must lie at or below it
//
// Sizes built from these (tables, rows, planes) fit in 32 bits; the units
// that rely on it say so with static_asserts next to their arithmetic.
#ifndef SGI_FORMAT_LIMITS_H
#define SGI_FORMAT_LIMITS_H

#include <cstdint>

#include "sgi_filter.h"

namespace sgi {

constexpr std::int32_t kMaxDimension = SGI_MAX_DIMENSION;
constexpr std::int32_t kMaxChannels = 4;
constexpr std::uint64_t kMaxOffset = 0x7FFFFFFF;

static_assert(kMaxDimension == 32767, "xsize and ysize are signed 16-bit fields");

} // namespace sgi

#endif
