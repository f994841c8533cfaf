#include "formats/picture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/messages.h"

namespace sgitool {

bool withinReadBound(std::uint64_t bytes, std::int64_t width, std::int64_t height, std::string *error) {
    if (bytes <= message::kMaxReadBytes) return true;
    *error = message::tooLargeToRead(width, height);
    return false;
}

bool makeBitmap(std::int32_t width, std::int32_t height, int channels, toolkit::Bitmap &out,
                std::string *error) {
    // 32-bit process: the product has to fit before anything is sized.
    const std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
                                static_cast<std::uint64_t>(bitmapChannels(channels));
    // The 64-bit product cannot wrap for non-negative sizes at four channels: (2^31 - 1)^2 x 4 is
    // below 2^64.
    if (!withinReadBound(bytes, width, height, error)) return false;
    try {
        out = toolkit::Bitmap::make(width, height, bitmapChannels(channels) * 8, ROWS_BOTTOM_UP);
    } catch (const std::bad_alloc &) {
        *error = "out of memory";
        return false;
    }
    return true;
}

// malloc(0) may return null, so one byte is asked for and null means only failure. Release with
// free(), not delete.
std::uint8_t *allocatePixels(std::size_t bytes) {
    return static_cast<std::uint8_t *>(std::malloc(bytes == 0 ? 1 : bytes));
}

// One top-first row of 1 to 4 channels of 8-bit samples into a bitmap row,
// grey with alpha spread to RGBA. An empty row may have no memory behind
// it at all.
void putRow(const std::uint8_t *src, int channels, std::uint8_t *dst, std::int32_t width) {
    if (width <= 0) return;
    if (channels != 2) {
        std::memcpy(dst, src, static_cast<std::size_t>(width) * channels);
        return;
    }
    // Grey 10 with alpha 200 becomes 10, 10, 10, 200, so dst needs 4 x width bytes where src holds
    // 2 x width.
    for (std::int32_t x = 0; x < width; ++x, src += 2, dst += 4) {
        dst[0] = dst[1] = dst[2] = src[0];
        dst[3] = src[1];
    }
}

} // namespace sgitool
