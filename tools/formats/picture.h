// What every reader of pictures shares: the kinds of file (kinds.h), the
// bitmaps the readers fill, the one bound on what a reader allocates, and
// the one rule that makes wider samples 8-bit.
// The readers are netpbm.h, png.h, jpeg_read.h and stb_read.h (BMP and
// TGA, and JPEG in the Windows build); image_rows.h picks one.
#ifndef SGITOOL_FORMATS_PICTURE_H
#define SGITOOL_FORMATS_PICTURE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/kinds.h"
#include "toolkit.h"

namespace sgitool {

// The one bound on what a reader allocates for a picture of width x
// height (messages.h's kMaxReadBytes): false with the reason when `bytes`
// exceed it.
bool withinReadBound(std::uint64_t bytes, std::int64_t width, std::int64_t height, std::string *error);

// The bytes a pixel of 1 to 4 channels takes in a bitmap: grey with alpha
// is held as RGBA.
inline int bitmapChannels(int channels) { return channels == 2 ? 4 : channels; }

// A bitmap with row 0 at the bottom for a picture of 1 to 4 channels.
// false with the reason when it exceeds withinReadBound() or cannot be had.
bool makeBitmap(std::int32_t width, std::int32_t height, int channels, toolkit::Bitmap &out,
                std::string *error);

// Memory for a decoded picture, not zeroed (every byte is written before
// it is read, and pages never touched cost nothing), or null: malloc's,
// freed with std::free. Huge pages and faulting the pages in beforehand
// were tried and measured no faster here: the decoder's first writes
// fault them in as it goes.
std::uint8_t *allocatePixels(std::size_t bytes);

// One top-first row of 1 to 4 channels of 8-bit samples into a bitmap row
// made by makeBitmap(), grey with alpha spread to RGBA.
void putRow(const std::uint8_t *src, int channels, std::uint8_t *dst, std::int32_t width);

// Every reader makes samples wider than 8 bits 8-bit by this one rule: a
// sample of 0 to maxval (1 to 65535) becomes the nearest 8-bit value,
// halves rounded up. For 16-bit samples (maxval 65535) that is exactly
// (v + 128) / 257, the module's rule for 16-bit SGI files.
inline std::uint8_t eightBitSample(std::uint32_t v, std::uint32_t maxval) {
    return static_cast<std::uint8_t>((v * 255 + maxval / 2) / maxval);
}
inline std::uint8_t eightBitSample(std::uint16_t v) { return eightBitSample(v, 65535); }

} // namespace sgitool

#endif
