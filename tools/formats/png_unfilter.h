// PNG's row filters undone where the rows lie (None, Sub, Up, Average and
// Paeth), three- and four-byte pixels with SSE2, and a large picture's rows
// on several threads, for the PNG reader (png_decode.cpp).
#ifndef SGITOOL_FORMATS_PNG_UNFILTER_H
#define SGITOOL_FORMATS_PNG_UNFILTER_H

#include <cstddef>
#include <cstdint>

#include "formats/png.h"

namespace sgitool {

// A whole row of `size` bytes, pixels of `bpp` bytes; `up` the row above,
// unfiltered, or null for the first row of a pass. false for a filter type
// PNG has not.
bool unfilter(std::uint8_t filter, std::uint8_t *row, const std::uint8_t *up, std::size_t size, std::size_t bpp);

// Every row of a picture inflated in place, each behind its filter byte;
// false for a filter type PNG has not.
bool unfilterPicture(PngPicture &picture, std::size_t lineBytes, std::size_t bpp);

} // namespace sgitool

#endif
