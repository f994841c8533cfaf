// The PNG reader over libspng.
#include <memory>
#include <vector>

#include <spng.h>

#include "files.h"
#include "messages.h"
#include "image_io.h"
#include "png.h"

namespace sgitool {

namespace {

struct ContextFree {
    void operator()(spng_ctx *ctx) const { spng_ctx_free(ctx); }
};

// Ancillary chunks are not used, but libspng still reads them: a text or
// profile chunk larger than this, or more of them than the cache, is
// refused.
constexpr std::size_t kChunkLimit = 16u << 20;
constexpr std::size_t kChunkCacheLimit = 64u << 20;

bool endsEarly(int result) { return result == SPNG_IO_EOF || result == SPNG_EOF; }

bool failed(int result, std::string *error) {
    *error = std::string("not a valid PNG file: ") + (endsEarly(result) ? "the file ends early" : spng_strerror(result));
    return false;
}

} // namespace

bool readPngBytes(const std::uint8_t *bytes, std::size_t size, toolkit::Bitmap &out, std::string *error) {
    std::unique_ptr<spng_ctx, ContextFree> owned(spng_ctx_new(0));
    spng_ctx *ctx = owned.get();
    if (ctx == nullptr) {
        *error = "out of memory";
        return false;
    }
    // A wrong checksum is an error in any chunk, not a chunk skipped.
    int result = spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    if (result == 0) result = spng_set_chunk_limits(ctx, kChunkLimit, kChunkCacheLimit);
    // libspng takes no empty buffer.
    if (result == 0) result = size == 0 ? SPNG_IO_EOF : spng_set_png_buffer(ctx, bytes, size);
    spng_ihdr ihdr{};
    if (result == 0) result = spng_get_ihdr(ctx, &ihdr);
    if (result != 0) return failed(result, error);

    // The header decides before anything is decoded.
    const std::string dimensions = std::to_string(ihdr.width) + " x " + std::to_string(ihdr.height);
    if (!message::fitsSgi(ihdr.width, ihdr.height)) {
        *error = message::tooLargeForSgi(ihdr.width, ihdr.height);
        return false;
    }
    // Asking for tRNS reads every chunk before the picture.
    spng_trns trns{};
    result = spng_get_trns(ctx, &trns);
    if (result != 0 && result != SPNG_ECHUNKAVAIL) return failed(result, error);
    const bool transparency = result == 0;
    int channels; // as the bitmap holds them
    int format;   // as libspng delivers them
    switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
        channels = transparency ? 4 : 1;
        format = transparency ? SPNG_FMT_RGBA8 : ihdr.bit_depth <= 8 ? SPNG_FMT_G8 : SPNG_FMT_RGB8;
        break;
    case SPNG_COLOR_TYPE_TRUECOLOR:
    case SPNG_COLOR_TYPE_INDEXED:
        channels = transparency ? 4 : 3;
        format = transparency ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
        break;
    default: // grey with alpha and RGBA
        channels = 4;
        format = SPNG_FMT_RGBA8;
        break;
    }
    const int delivered = format == SPNG_FMT_G8 ? 1 : format == SPNG_FMT_RGB8 ? 3 : 4;
    const std::uint64_t pictureBytes = std::uint64_t(ihdr.width) * ihdr.height * channels;
    if (pictureBytes > kMaxPngPictureBytes) {
        *error = dimensions + " would decode to " + std::to_string(pictureBytes >> 20) +
                 " MiB, more than the " + std::to_string(kMaxPngPictureBytes >> 20) + " MiB this tool takes";
        return false;
    }
    const std::int32_t width = static_cast<std::int32_t>(ihdr.width);
    const std::int32_t height = static_cast<std::int32_t>(ihdr.height);
    if (!makeBitmap(width, height, channels, out, error)) return false;

    const std::size_t deliveredStride = static_cast<std::size_t>(width) * delivered;
    if (ihdr.interlace_method == SPNG_INTERLACE_NONE) {
        // Row by row into the bitmap.
        result = spng_decode_image(ctx, nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
        std::vector<std::uint8_t> row(deliveredStride);
        // libspng answers SPNG_EOI for the last row.
        for (std::int32_t y = 0; result == 0 && y < height; ++y) {
            result = spng_decode_row(ctx, row.data(), row.size());
            if (result == SPNG_EOI && y == height - 1) result = 0;
            if (result == 0) toolkit::convertRow(row.data(), delivered, out.row(out.rowFromTop(y)), channels, width);
        }
    } else {
        // Interlaced rows arrive pass by pass: the picture whole first.
        std::vector<std::uint8_t> picture(deliveredStride * height);
        result = spng_decode_image(ctx, picture.data(), picture.size(), format, SPNG_DECODE_TRNS);
        for (std::int32_t y = 0; result == 0 && y < height; ++y)
            toolkit::convertRow(picture.data() + y * deliveredStride, delivered, out.row(out.rowFromTop(y)),
                                channels, width);
    }
    // The chunks after the picture, up to its IEND, must be there and sound.
    if (result == 0) {
        result = spng_decode_chunks(ctx);
        if (endsEarly(result)) {
            *error = "not a valid PNG file: it ends without its IEND chunk";
            return false;
        }
    }
    if (result != 0) return failed(result, error);
    return true;
}

bool readPng(const std::string &path, toolkit::Bitmap &out, std::string *error) {
    std::vector<std::uint8_t> bytes;
    if (!readWholeFile(path, bytes, error)) return false;
    return readPngBytes(bytes.data(), bytes.size(), out, error);
}

} // namespace sgitool
