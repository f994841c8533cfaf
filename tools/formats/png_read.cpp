// The second PNG reader, over libspng, in the Linux build only: the tests
// and the PNG fuzzer hold the tool's own reader (png_decode.cpp) to it.
#include <cstring>
#include <cstdint>
#include <memory>
#include <vector>

#include <spng.h>

#include "files/input_file.h"
#include "common/messages.h"
#include "formats/picture.h"
#include "formats/png.h"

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

// Adam7's seven passes: the first column of each and the step to the
// next. The last pass takes every column, as a file that is not
// interlaced does.
constexpr std::int32_t kPassFirstColumn[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr std::int32_t kPassColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr int kWholeRowPass = 6;

// One pass's scanline of RGBA16 pixels (host order) into its columns of a
// bitmap row of `channels`: grey takes red, RGB leaves alpha out.
void placeWideScanline(const std::uint16_t *rgba, std::uint8_t *row, int channels, std::int32_t first,
                       std::int32_t step, std::int32_t width) {
    for (std::int32_t x = first; x < width; x += step, rgba += 4) {
        std::uint8_t *pixel = row + static_cast<std::size_t>(x) * channels;
        for (int c = 0; c < channels; ++c) pixel[c] = eightBitSample(rgba[c]);
    }
}

// Whether the bytes hold the chunks through a whole IEND, walked by their
// lengths from the signature, IEND's checksum included: libspng does not
// notice that checksum missing.
bool pngEndsWhole(const std::uint8_t *bytes, std::size_t size, std::string *error) {
    constexpr std::uint8_t kIendCrc[4] = {0xAE, 0x42, 0x60, 0x82};
    auto be32 = [](const std::uint8_t *b) {
        return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
    };
    std::uint64_t at = 8;
    for (; at + 8 <= size; at += 12 + std::uint64_t{be32(bytes + at)}) {
        if (std::memcmp(bytes + at + 4, "IEND", 4) != 0) continue;
        if (be32(bytes + at) != 0) {
            *error = "not a valid PNG file: its IEND chunk is not empty";
        } else if (size - at < 12) {
            *error = "not a valid PNG file: the file ends early";
        } else if (std::memcmp(bytes + at + 8, kIendCrc, 4) != 0) {
            *error = "not a valid PNG file: invalid chunk checksum";
        } else {
            return true;
        }
        return false;
    }
    *error = at == size ? "not a valid PNG file: it ends without its IEND chunk"
                        : "not a valid PNG file: the file ends early";
    return false;
}

} // namespace

bool readPngWithSpng(const std::uint8_t *bytes, std::size_t size, toolkit::Bitmap &out, std::string *error) {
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
        format = transparency ? SPNG_FMT_RGBA8 : SPNG_FMT_G8;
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
    // libspng would keep a 16-bit sample's high byte: those arrive whole,
    // as RGBA16, and are made 8-bit here by the tool's rule.
    const bool wide = ihdr.bit_depth == 16;
    if (wide) format = SPNG_FMT_RGBA16;
    const std::int32_t width = static_cast<std::int32_t>(ihdr.width);
    const std::int32_t height = static_cast<std::int32_t>(ihdr.height);
    // The bitmap is all this reader holds of the picture.
    if (!makeBitmap(width, height, channels, out, error)) return false;

    // Scanlines arrive one at a time, an interlaced file's pass by pass,
    // and each goes straight into its bitmap row. libspng answers SPNG_EOI
    // for the last scanline, or when asked for one after it.
    const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
    result = spng_decode_image(ctx, nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
    std::vector<std::uint16_t> scanline(wide ? static_cast<std::size_t>(width) * 4 : 0);
    spng_row_info info{};
    while (result == 0 && (result = spng_get_row_info(ctx, &info)) == 0) {
        std::uint8_t *row = out.row(out.rowFromTop(static_cast<std::int32_t>(info.row_num)));
        if (!wide) {
            // 8-bit pixels as the bitmap holds them: libspng puts a pass's
            // pixels into their columns itself.
            result = spng_decode_row(ctx, row, out.stride());
            continue;
        }
        result = spng_decode_scanline(ctx, scanline.data(), scanline.size() * sizeof(std::uint16_t));
        if (result == 0 || result == SPNG_EOI) {
            const int pass = interlaced ? info.pass : kWholeRowPass;
            placeWideScanline(scanline.data(), row, channels, kPassFirstColumn[pass], kPassColumnStep[pass], width);
        }
    }
    if (result == SPNG_EOI) result = 0;
    // The chunks after the picture, up to its IEND, must be there and sound.
    if (result == 0) {
        result = spng_decode_chunks(ctx);
        if (endsEarly(result)) {
            *error = "not a valid PNG file: it ends without its IEND chunk";
            return false;
        }
    }
    if (result != 0) return failed(result, error);
    return pngEndsWhole(bytes, size, error);
}

} // namespace sgitool
