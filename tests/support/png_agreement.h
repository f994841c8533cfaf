// Whether sgitool's PNG reader and libspng agree on the bytes of a file:
// both refuse them, or both give the same picture (size, channels and
// every sample). Two differences are known, each checked for what it is:
//   - The tool's reader checks the ancillary chunks it does not use (all
//     but tRNS) against their checksums only, where libspng also refuses
//     some for their content or their place: when libspng refuses a file
//     the tool reads, libspng reads it once more without those chunks.
//   - libspng stops reading the zlib stream once it has every scanline and
//     so may take a stream that goes on wrongly after them (ends early,
//     holds more, is damaged, or has a wrong checksum), which the tool
//     refuses: when the tool refuses a file for its IDAT stream and libspng
//     reads it, the tool reads it once more with the stream cut after the
//     picture's bytes and made whole, and must then give the same picture.
// And the tool refuses on purpose what libspng may read: a palette index
// past the palette (libspng's own indices are looked at: one of them must
// lie past its palette), and a picture past the readers' bound on what
// they hold (its header must say so). Shared by the readers' test program
// and the PNG fuzzer.
#ifndef SGI_TESTS_PNG_AGREEMENT_H
#define SGI_TESTS_PNG_AGREEMENT_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <spng.h>
#include <zlib.h>

#include "common/messages.h"
#include "formats/png.h"
#include "toolkit.h"

namespace png_agreement {

// The file without its ancillary chunks but tRNS, up to IEND; the bytes as
// they are when they do not walk as chunks.
inline std::vector<std::uint8_t> withoutUnusedChunks(const std::uint8_t *data, std::size_t size) {
    std::vector<std::uint8_t> out(data, data + (size < 8 ? size : 8));
    std::size_t at = 8;
    while (size >= 8 && at + 12 <= size) {
        const std::uint64_t length = std::uint64_t{data[at]} << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
        if (length > size - at - 12) break;
        const std::uint8_t *type = data + at + 4;
        const bool unused = (type[0] & 0x20) != 0 && std::memcmp(type, "tRNS", 4) != 0;
        if (!unused) out.insert(out.end(), data + at, data + at + 12 + length);
        at += 12 + static_cast<std::size_t>(length);
        if (std::memcmp(type, "IEND", 4) == 0) return out;
    }
    out.insert(out.end(), data + (at < size ? at : size), data + size);
    return out;
}

inline std::uint32_t be32(const std::uint8_t *b) {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// The bytes the picture's scanlines take, filter bytes included, from its
// IHDR; 0 when the header is not one.
inline std::uint64_t scanlineBytes(const std::uint8_t *ihdr) {
    const std::uint64_t width = be32(ihdr), height = be32(ihdr + 4);
    const int depth = ihdr[8], colour = ihdr[9];
    const int samples = colour == 0 || colour == 3 ? 1 : colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 0;
    auto pass = [&](std::uint64_t x0, std::uint64_t dx, std::uint64_t y0, std::uint64_t dy) -> std::uint64_t {
        if (x0 >= width || y0 >= height) return 0;
        const std::uint64_t columns = (width - x0 + dx - 1) / dx, rows = (height - y0 + dy - 1) / dy;
        return rows * ((columns * samples * depth + 7) / 8 + 1);
    };
    if (ihdr[12] == 0) return pass(0, 1, 0, 1);
    return pass(0, 8, 0, 8) + pass(4, 8, 0, 8) + pass(0, 4, 4, 8) + pass(2, 4, 0, 4) + pass(0, 2, 2, 4) +
           pass(1, 2, 0, 2) + pass(0, 1, 1, 2);
}

// The file with its IDAT chunks made one, whose stream holds the first
// bytes the picture needs and ends there, soundly; empty when the file does
// not walk as chunks or its stream does not hold those bytes.
inline std::vector<std::uint8_t> withStreamMadeWhole(const std::uint8_t *data, std::size_t size) {
    std::vector<std::uint8_t> head, stream, tail;
    std::uint64_t needed = 0;
    bool inIdat = false, afterIdat = false;
    std::size_t at = 8;
    while (at + 12 <= size) {
        const std::uint64_t length = be32(data + at);
        if (length > size - at - 12) return {};
        const std::uint8_t *type = data + at + 4;
        const std::size_t end = at + 12 + static_cast<std::size_t>(length);
        if (std::memcmp(type, "IHDR", 4) == 0 && length == 13) needed = scanlineBytes(data + at + 8);
        if (std::memcmp(type, "IDAT", 4) == 0 && !afterIdat) {
            inIdat = true;
            stream.insert(stream.end(), data + at + 8, data + end - 4);
        } else {
            if (inIdat) afterIdat = true;
            (afterIdat ? tail : head).insert((afterIdat ? tail : head).end(), data + at, data + end);
        }
        at = end;
        if (std::memcmp(type, "IEND", 4) == 0) break;
    }
    if (needed == 0 || needed > (64u << 20) || stream.empty()) return {};
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(needed));
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return {};
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = raw.data();
    z.avail_out = static_cast<uInt>(raw.size());
    while (z.avail_out > 0 && inflate(&z, Z_SYNC_FLUSH) == Z_OK) {
    }
    const bool whole = z.avail_out == 0;
    inflateEnd(&z);
    if (!whole) return {};
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size())) != Z_OK) return {};
    std::vector<std::uint8_t> out(data, data + 8);
    out.insert(out.end(), head.begin(), head.end());
    const std::uint8_t lengthBytes[4] = {static_cast<std::uint8_t>(packedSize >> 24),
                                         static_cast<std::uint8_t>(packedSize >> 16),
                                         static_cast<std::uint8_t>(packedSize >> 8), static_cast<std::uint8_t>(packedSize)};
    out.insert(out.end(), lengthBytes, lengthBytes + 4);
    const std::size_t typeAt = out.size();
    out.insert(out.end(), {'I', 'D', 'A', 'T'});
    out.insert(out.end(), packed.begin(), packed.begin() + packedSize);
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, out.data() + typeAt, static_cast<uInt>(packedSize + 4)));
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(crc >> (24 - 8 * k)));
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// The bytes with the checksum of every chunk that walks made right, so that
// a change reaches what the chunk holds.
inline std::vector<std::uint8_t> withChecksumsMadeRight(const std::uint8_t *data, std::size_t size) {
    std::vector<std::uint8_t> b(data, data + size);
    std::size_t at = 8;
    while (size >= 8 && at + 12 <= size) {
        const std::uint64_t length = be32(data + at);
        if (length > size - at - 12) break;
        const std::size_t end = at + 12 + static_cast<std::size_t>(length);
        const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, b.data() + at + 4, static_cast<uInt>(length + 4)));
        for (int k = 0; k < 4; ++k) b[end - 4 + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
        at = end;
    }
    return b;
}

// Whether libspng, reading the bytes for the indices they hold as they are,
// finds one past the palette.
inline bool indexPastPalette(const std::uint8_t *data, std::size_t size) {
    spng_ctx *ctx = spng_ctx_new(0);
    if (ctx == nullptr) return false;
    bool past = false;
    spng_ihdr ihdr{};
    spng_plte plte{};
    std::size_t bytes = 0;
    if (size > 0 && spng_set_png_buffer(ctx, data, size) == 0 && spng_get_ihdr(ctx, &ihdr) == 0 &&
        ihdr.color_type == SPNG_COLOR_TYPE_INDEXED && spng_get_plte(ctx, &plte) == 0 &&
        spng_decoded_image_size(ctx, SPNG_FMT_PNG, &bytes) == 0 && bytes <= (64u << 20)) {
        // Rows of the file's packed indices, each whole bytes long.
        std::vector<std::uint8_t> image(bytes);
        const std::size_t stride = bytes / ihdr.height;
        const unsigned depth = ihdr.bit_depth;
        if (spng_decode_image(ctx, image.data(), bytes, SPNG_FMT_PNG, 0) == 0 &&
            stride * 8 >= std::uint64_t{ihdr.width} * depth)
            for (std::uint32_t y = 0; y < ihdr.height && !past; ++y)
                for (std::uint32_t x = 0; x < ihdr.width && !past; ++x) {
                    const std::size_t bit = std::size_t{x} * depth;
                    const unsigned index = image[y * stride + bit / 8] >> (8 - depth - bit % 8) & ((1u << depth) - 1);
                    past = index >= plte.n_entries;
                }
    }
    spng_ctx_free(ctx);
    return past;
}

// Whether the tool refuses the picture its header gives for the readers'
// bound, and that picture at four channels, a byte more a row, passes it.
inline bool pastReadBound(const std::string &ourError, const std::uint8_t *data, std::size_t size) {
    if (size < 8 + 8 + 13 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
    const std::uint64_t width = be32(data + 16), height = be32(data + 20);
    return ourError.find(sgitool::message::tooLargeToRead(width, height)) != std::string::npos &&
           height * (width * 4 + 1) > sgitool::message::kMaxReadBytes;
}

// Whether the tool's refusal is one it makes on purpose, and the bytes are
// what it says.
inline bool deliberateRefusal(const std::string &ourError, const std::uint8_t *data, std::size_t size) {
    if (ourError.find("palette index lies past the palette") != std::string::npos)
        return indexPastPalette(data, size);
    return pastReadBound(ourError, data, size);
}

inline bool samePicture(const toolkit::Bitmap &a, const toolkit::Bitmap &b) {
    return a.desc.width == b.desc.width && a.desc.height == b.desc.height && a.channels() == b.channels() &&
           a.desc.viewPerspective == b.desc.viewPerspective && a.pixels == b.pixels;
}

// Empty when the readers agree; otherwise what each said.
inline std::string disagreement(const std::uint8_t *data, std::size_t size) {
    toolkit::Bitmap ours, theirs;
    std::string ourError, theirError;
    bool ourRead = sgitool::readPngBytes(data, size, ours, &ourError);
    bool theirRead = sgitool::readPngWithSpng(data, size, theirs, &theirError);
    if (ourRead && !theirRead) {
        const std::vector<std::uint8_t> plain = withoutUnusedChunks(data, size);
        theirs = toolkit::Bitmap();
        theirRead = sgitool::readPngWithSpng(plain.data(), plain.size(), theirs, &theirError);
    }
    if (!ourRead && theirRead && deliberateRefusal(ourError, data, size)) return "";
    if (!ourRead && theirRead && ourError.find("IDAT stream") != std::string::npos) {
        const std::vector<std::uint8_t> whole = withStreamMadeWhole(data, size);
        ours = toolkit::Bitmap();
        ourRead = !whole.empty() && sgitool::readPngBytes(whole.data(), whole.size(), ours, &ourError);
        if (!ourRead && !whole.empty() && deliberateRefusal(ourError, whole.data(), whole.size())) return "";
    }
    if (!ourRead && !theirRead) return "";
    if (ourRead && theirRead) return samePicture(ours, theirs) ? "" : "both read it, to different pictures";
    if (ourRead) return "libspng refuses it (" + theirError + "), the tool reads it";
    return "the tool refuses it (" + ourError + "), libspng reads it";
}

} // namespace png_agreement

#endif
