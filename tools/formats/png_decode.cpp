// The PNG reader of both builds, over deflate.h: the chunks walked and
// their checksums checked, the IDAT data inflated and the rows unfiltered
// into the picture, palettes and tRNS applied.
//
// Two ways through, the same pixels from either:
//   - 8-bit samples, not interlaced (what most files hold): the whole
//     stream inflated at once (libdeflate on Linux) straight into the
//     picture's slots, which have the file's layout, a filter byte before
//     each row; the rows unfiltered where they lie, with SSE2. A palette or
//     a tRNS colour widens the pixels: the stream then lies at the end of
//     the picture, and each row is widened into place from there, ahead of
//     the stream's bytes still to come.
//   - everything else (interlaced, 1, 2, 4 and 16 bits): a scanline at a
//     time from zlib's streaming inflater, each put into its columns of the
//     picture, so that nothing else of the picture is held whole.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/deflate.h"
#include "files/input_file.h"
#include "formats/picture.h"
#include "common/messages.h"
#include "formats/png.h"
#include "formats/png_unfilter.h"

namespace sgitool {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;

std::uint32_t be32(const std::uint8_t *b) {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}
std::uint32_t be16(const std::uint8_t *b) { return std::uint32_t{b[0]} << 8 | b[1]; }

bool refuse(std::string *error, const std::string &reason) {
    *error = "not a valid PNG file: " + reason;
    return false;
}

// ---- The header and the chunks before the picture ---------------------------

enum ColourType : std::uint8_t { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, Rgba = 6 };

struct Header {
    std::uint32_t width = 0, height = 0;
    int depth = 0;
    int colour = 0;
    bool interlaced = false;
    int samples = 0; // a pixel's samples in the file
};

bool readHeader(const std::uint8_t *d, std::uint32_t length, Header &h, std::string *error) {
    if (length != 13) return refuse(error, "its IHDR chunk is not 13 bytes long");
    h.width = be32(d);
    h.height = be32(d + 4);
    h.depth = d[8];
    h.colour = d[9];
    if (h.width == 0 || h.width > kMaxChunkLength) return refuse(error, "invalid width");
    if (h.height == 0 || h.height > kMaxChunkLength) return refuse(error, "invalid height");
    switch (h.colour) {
    case Grey: h.samples = 1; break;
    case Rgb: h.samples = 3; break;
    case Palette: h.samples = 1; break;
    case GreyAlpha: h.samples = 2; break;
    case Rgba: h.samples = 4; break;
    default: return refuse(error, "invalid colour type " + std::to_string(h.colour));
    }
    const int depth = h.depth;
    const bool depthFits = h.colour == Grey      ? depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16
                           : h.colour == Palette ? depth == 1 || depth == 2 || depth == 4 || depth == 8
                                                 : depth == 8 || depth == 16;
    if (!depthFits) return refuse(error, "invalid bit depth " + std::to_string(depth) + " for its colour type");
    if (d[10] != 0) return refuse(error, "unknown compression method");
    if (d[11] != 0) return refuse(error, "unknown filter method");
    if (d[12] > 1) return refuse(error, "unknown interlace method");
    h.interlaced = d[12] == 1;
    return true;
}

// What the chunks before the picture say about its pixels.
struct Colours {
    std::uint8_t palette[256][3] = {};
    std::uint8_t paletteAlpha[256];
    int entries = 0;       // in the palette; 0 without one
    bool hasTrns = false;  // a tRNS chunk
    std::uint16_t key[3] = {}; // grey or RGB that is transparent, as the file's samples
    Colours() { std::memset(paletteAlpha, 255, sizeof paletteAlpha); }
};

bool readPalette(const std::uint8_t *d, std::uint32_t length, const Header &h, Colours &c, std::string *error) {
    const std::uint32_t entries = length / 3;
    if (length % 3 != 0 || entries == 0 || entries > 256 ||
        (h.colour == Palette && entries > (1u << h.depth)))
        return refuse(error, "its palette has a wrong size");
    for (std::uint32_t i = 0; i < entries; ++i) std::memcpy(c.palette[i], d + 3 * i, 3);
    c.entries = static_cast<int>(entries);
    return true;
}

// Whether a tRNS chunk is sound, and then its transparency taken. One that
// is not (of a wrong size, before the palette, in a picture with alpha)
// is passed over, as libspng passes over an ancillary chunk it finds wrong.
bool readTransparency(const std::uint8_t *d, std::uint32_t length, const Header &h, Colours &c) {
    // The key is compared with the samples as the file holds them. A key
    // past the bit depth (its high bits set) is taken as libspng takes it:
    // a grey one matches no pixel, an RGB one by its low bits.
    const std::uint32_t mask = h.depth == 16 ? 0xFFFF : (1u << h.depth) - 1;
    switch (h.colour) {
    case Grey:
        if (length != 2) return false;
        c.key[0] = static_cast<std::uint16_t>(be16(d));
        break;
    case Rgb:
        if (length != 6) return false;
        for (int k = 0; k < 3; ++k) c.key[k] = static_cast<std::uint16_t>(be16(d + 2 * k) & mask);
        break;
    case Palette:
        if (c.entries == 0 || length == 0 || length > static_cast<std::uint32_t>(c.entries)) return false;
        std::memset(c.paletteAlpha, 255, sizeof c.paletteAlpha);
        std::memcpy(c.paletteAlpha, d, length);
        break;
    default: return false;
    }
    c.hasTrns = true;
    return true;
}

// ---- Scanlines into the picture -------------------------------------------------

// How the file's samples become the picture's: its channels (grey, grey and
// alpha, RGB, RGBA: 1 to 4) and what a scanline holds.
struct Layout {
    int channels = 0;
    std::size_t bitsPerPixel = 0; // in the file
    std::size_t bpp = 0;          // bytes a pixel for unfiltering (at least 1)
    std::size_t scanlineBytes(std::uint32_t columns) const { return (columns * bitsPerPixel + 7) / 8; }
};

Layout layoutOf(const Header &h, const Colours &c) {
    Layout l;
    switch (h.colour) {
    case Grey: l.channels = c.hasTrns ? 2 : 1; break;
    case Rgb: l.channels = c.hasTrns ? 4 : 3; break;
    case Palette: l.channels = c.hasTrns ? 4 : 3; break;
    case GreyAlpha: l.channels = 2; break;
    default: l.channels = 4; break;
    }
    l.bitsPerPixel = static_cast<std::size_t>(h.samples) * h.depth;
    l.bpp = (l.bitsPerPixel + 7) / 8;
    return l;
}

// One unfiltered scanline of `columns` pixels into the picture's row `to`,
// at columns first, first + step, ...; false when a palette index lies past
// the palette.
bool placeScanline(const Header &h, const Colours &c, const Layout &l, const std::uint8_t *line,
                   std::uint32_t columns, std::uint8_t *to, std::size_t first, std::size_t step) {
    const int channels = l.channels;
    std::uint8_t *out = to + first * channels;
    const std::size_t advance = step * channels;
    const int depth = h.depth;
    // The k-th sample of the line, as the file holds it.
    auto sample = [&](std::size_t k) -> std::uint32_t {
        if (depth == 8) return line[k];
        if (depth == 16) return be16(line + 2 * k);
        const std::size_t bit = k * depth;
        return (line[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
    };
    // A sample made 8-bit: packed samples scaled up, 16-bit ones to the
    // nearest value.
    auto eight = [&](std::uint32_t v) -> std::uint8_t {
        if (depth == 8) return static_cast<std::uint8_t>(v);
        if (depth == 16) return eightBitSample(static_cast<std::uint16_t>(v));
        return static_cast<std::uint8_t>(v * 255 / ((1u << depth) - 1));
    };
    switch (h.colour) {
    case Palette:
        for (std::uint32_t x = 0; x < columns; ++x, out += advance) {
            const std::uint32_t i = sample(x);
            if (i >= static_cast<std::uint32_t>(c.entries)) return false;
            std::memcpy(out, c.palette[i], 3);
            if (channels == 4) out[3] = c.paletteAlpha[i];
        }
        break;
    case Grey:
        for (std::uint32_t x = 0; x < columns; ++x, out += advance) {
            const std::uint32_t v = sample(x);
            out[0] = eight(v);
            if (channels == 2) out[1] = v == c.key[0] ? 0 : 255;
        }
        break;
    case Rgb:
        for (std::uint32_t x = 0; x < columns; ++x, out += advance) {
            const std::uint32_t r = sample(3 * x), g = sample(3 * x + 1), b = sample(3 * x + 2);
            out[0] = eight(r);
            out[1] = eight(g);
            out[2] = eight(b);
            if (channels == 4) out[3] = r == c.key[0] && g == c.key[1] && b == c.key[2] ? 0 : 255;
        }
        break;
    default: // grey and alpha, RGBA: each sample as it is
        for (std::uint32_t x = 0; x < columns; ++x, out += advance)
            for (int k = 0; k < channels; ++k) out[k] = eight(sample(x * channels + k));
        break;
    }
    return true;
}

// The same for 16-bit samples kept as they are (decodePng()'s `wide`): two
// bytes a sample, most significant first, as the file holds them; a tRNS
// colour gives alpha 0 where it matches, else 65535.
void placeWideScanline(const Header &h, const Colours &c, const Layout &l, const std::uint8_t *line,
                       std::uint32_t columns, std::uint8_t *to, std::size_t first, std::size_t step) {
    const std::size_t samples = static_cast<std::size_t>(h.samples), pixelBytes = 2 * l.channels;
    std::uint8_t *out = to + first * pixelBytes;
    for (std::uint32_t x = 0; x < columns; ++x, out += step * pixelBytes, line += 2 * samples) {
        std::memcpy(out, line, 2 * samples);
        if (static_cast<std::size_t>(l.channels) == samples) continue;
        bool keyed = true;
        for (std::size_t k = 0; k < samples; ++k) keyed = keyed && be16(line + 2 * k) == c.key[k];
        out[2 * samples] = out[2 * samples + 1] = keyed ? 0 : 0xFF;
    }
}

// Adam7's passes: first column, column step, first row, row step. A file
// that is not interlaced is one pass of every pixel.
struct Pass {
    std::uint32_t x0, dx, y0, dy;
};
constexpr Pass kAdam7[7] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                            {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
constexpr Pass kWhole = {0, 1, 0, 1};

bool streamFailed(deflate::Inflated result, std::string *error) {
    switch (result) {
    case deflate::Inflated::Whole: return true;
    case deflate::Inflated::TooShort: return refuse(error, "its IDAT stream is too short for the picture");
    case deflate::Inflated::TooLong: return refuse(error, "its IDAT stream holds more than the picture");
    case deflate::Inflated::Truncated: return refuse(error, "its IDAT stream ends early");
    case deflate::Inflated::BadChecksum: return refuse(error, "its IDAT stream's checksum is wrong");
    case deflate::Inflated::OutOfMemory: *error = "out of memory"; return false;
    default: return refuse(error, "its IDAT stream is corrupt");
    }
}

const char kBadFilter[] = "a row has an unknown filter type";
const char kBadIndex[] = "a pixel's palette index lies past the palette";

// Scanline by scanline, pass by pass, from the streaming inflater.
bool decodeStreamed(const Header &h, const Colours &c, const Layout &l, const std::uint8_t *stream,
                    std::size_t streamSize, PngPicture &picture, std::string *error) {
    deflate::Inflater inflater;
    if (!inflater.start(stream, streamSize)) {
        *error = "out of memory";
        return false;
    }
    const std::size_t widest = l.scanlineBytes(h.width);
    std::vector<std::uint8_t> lines(2 * (widest + 1));
    std::uint8_t *current = lines.data(), *previous = lines.data() + widest + 1;
    const int passes = h.interlaced ? 7 : 1;
    for (int p = 0; p < passes; ++p) {
        const Pass pass = h.interlaced ? kAdam7[p] : kWhole;
        if (pass.x0 >= h.width || pass.y0 >= h.height) continue;
        const std::uint32_t columns = (h.width - pass.x0 + pass.dx - 1) / pass.dx;
        const std::size_t bytes = l.scanlineBytes(columns);
        bool firstRow = true;
        for (std::uint32_t y = pass.y0; y < h.height; y += pass.dy) {
            if (!streamFailed(inflater.next(current, bytes + 1), error)) return false;
            if (!unfilter(current[0], current + 1, firstRow ? nullptr : previous + 1, bytes, l.bpp))
                return refuse(error, kBadFilter);
            std::uint8_t *row = picture.row(static_cast<std::int32_t>(y));
            if (picture.bytesPerSample() == 2)
                placeWideScanline(h, c, l, current + 1, columns, row, pass.x0, pass.dx);
            else if (!placeScanline(h, c, l, current + 1, columns, row, pass.x0, pass.dx))
                return refuse(error, kBadIndex);
            std::swap(current, previous);
            firstRow = false;
        }
    }
    return streamFailed(inflater.finish(), error);
}

// The whole stream at once, into the picture's slots.
bool decodeWhole(const Header &h, const Colours &c, const Layout &l, const std::uint8_t *stream,
                 std::size_t streamSize, PngPicture &picture, std::string *error) {
    const std::size_t lineBytes = l.scanlineBytes(h.width);
    const std::size_t rawBytes = static_cast<std::size_t>(h.height) * (lineBytes + 1);
    const std::int32_t height = static_cast<std::int32_t>(h.height);
    const bool inPlace = lineBytes == picture.stride();
    // Widened pixels: the stream lies at the end, where each row's widening
    // stays behind the scanlines still to read.
    std::uint8_t *raw = picture.slot(0) + (picture.bytes() - rawBytes);
    if (!streamFailed(deflate::inflateWhole(stream, streamSize, raw, rawBytes), error)) return false;
    if (inPlace) return unfilterPicture(picture, lineBytes, l.bpp) || refuse(error, kBadFilter);
    // A row's widening may overwrite the scanline it came from: the row
    // above is kept unfiltered here.
    std::vector<std::uint8_t> lines(2 * lineBytes);
    std::uint8_t *current = lines.data(), *previous = lines.data() + lineBytes;
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t *scanline = raw + static_cast<std::size_t>(y) * (lineBytes + 1);
        std::memcpy(current, scanline + 1, lineBytes);
        if (!unfilter(scanline[0], current, y > 0 ? previous : nullptr, lineBytes, l.bpp))
            return refuse(error, kBadFilter);
        if (!placeScanline(h, c, l, current, h.width, picture.row(y), 0, 1)) return refuse(error, kBadIndex);
        std::swap(current, previous);
    }
    return true;
}

} // namespace

bool decodePng(std::vector<std::uint8_t> &bytes, PngPicture &picture, std::string *error, bool wide) {
    const std::size_t size = bytes.size();
    std::uint8_t *b = bytes.data();
    if (size < sizeof kSignature) {
        if (size > 0 && std::memcmp(b, kSignature, size) == 0) return refuse(error, "the file ends early");
        return refuse(error, "wrong signature");
    }
    if (std::memcmp(b, kSignature, sizeof kSignature) != 0) return refuse(error, "wrong signature");

    // The chunks through IEND: each a be32 length, a type, the data and a
    // be32 CRC of type and data. The IDAT chunks' data is moved together
    // as they pass, into one stream after the first one's start.
    Header h;
    Colours colours;
    bool seenHeader = false, seenTrns = false;
    std::size_t streamAt = 0, streamSize = 0; // the IDAT data, once moved together
    enum { BeforeIdat, InIdat, AfterIdat } stage = BeforeIdat;
    std::size_t at = sizeof kSignature;
    for (;;) {
        if (size - at < 8) return refuse(error, at == size ? "it ends without its IEND chunk" : "the file ends early");
        const std::uint32_t length = be32(b + at);
        const std::uint8_t *type = b + at + 4;
        if (length > kMaxChunkLength) return refuse(error, "a chunk's length is too large");
        if (size - at - 8 < std::uint64_t{length} + 4) return refuse(error, "the file ends early");
        const std::uint8_t *data = b + at + 8;
        if (deflate::crc32(deflate::crc32(0, type, 4), data, length) != be32(data + length))
            return refuse(error, "invalid chunk checksum");
        const std::size_t next = at + 12 + length;
        const bool isIdat = std::memcmp(type, "IDAT", 4) == 0;
        if (!seenHeader) {
            if (std::memcmp(type, "IHDR", 4) != 0) return refuse(error, "it does not start with its IHDR chunk");
            if (!readHeader(data, length, h, error)) return false;
            // The header decides before anything is decoded.
            if (!message::fitsSgi(h.width, h.height)) {
                *error = message::tooLargeForSgi(h.width, h.height);
                return false;
            }
            seenHeader = true;
        } else if (isIdat) {
            if (stage == AfterIdat) return refuse(error, "its IDAT chunks are not one after the other");
            if (stage == BeforeIdat) {
                if (h.colour == Palette && colours.entries == 0) return refuse(error, "it has no palette");
                streamAt = at + 8;
                stage = InIdat;
            } else {
                // Over this chunk's header and the CRC before it: only
                // bytes already read are written.
                std::memmove(b + streamAt + streamSize, data, length);
            }
            streamSize += length;
        } else {
            if (stage == InIdat) stage = AfterIdat;
            if (std::memcmp(type, "IEND", 4) == 0) {
                if (stage == BeforeIdat) return refuse(error, "it has no IDAT chunk");
                if (length != 0) return refuse(error, "its IEND chunk is not empty");
                break; // what follows IEND is no part of the file
            }
            // A second palette takes the first one's place; of two tRNS
            // chunks the first sound one counts, as libspng, libpng and
            // netpbm apply it; one after the picture's data changes
            // nothing.
            if (std::memcmp(type, "PLTE", 4) == 0) {
                if (seenTrns) return refuse(error, "its palette comes after its tRNS chunk");
                Colours after = colours;
                if (!readPalette(data, length, h, stage == BeforeIdat ? colours : after, error)) return false;
            } else if (std::memcmp(type, "tRNS", 4) == 0) {
                if (stage == BeforeIdat && !seenTrns && readTransparency(data, length, h, colours)) seenTrns = true;
            } else if (std::memcmp(type, "IHDR", 4) == 0) {
                return refuse(error, "it has a second IHDR chunk");
            } else if ((type[0] & 0x20) == 0) {
                return refuse(error, "an unknown critical chunk " + std::string(type, type + 4));
            }
            // Other ancillary chunks say nothing about the pixels.
        }
        at = next;
    }

    const Layout layout = layoutOf(h, colours);
    const std::int32_t width = static_cast<std::int32_t>(h.width), height = static_cast<std::int32_t>(h.height);
    // The picture is all this reader holds besides the file and a few
    // scanlines: its slots take a byte more a row.
    const int bytesPerSample = wide && h.depth == 16 ? 2 : 1;
    const std::uint64_t pictureBytes =
        std::uint64_t{h.height} * (std::uint64_t{h.width} * layout.channels * bytesPerSample + 1);
    if (!withinReadBound(pictureBytes, width, height, error)) return false;
    if (!picture.make(width, height, layout.channels, error, bytesPerSample)) return false;
    const std::uint8_t *stream = b + streamAt;
    if (h.depth == 8 && !h.interlaced) return decodeWhole(h, colours, layout, stream, streamSize, picture, error);
    return decodeStreamed(h, colours, layout, stream, streamSize, picture, error);
}

namespace {

// The file's bytes decoded, then given up, and the picture copied into a
// bitmap.
bool decodeIntoBitmap(std::vector<std::uint8_t> &bytes, toolkit::Bitmap &out, std::string *error) {
    PngPicture picture;
    if (!decodePng(bytes, picture, error)) return false;
    bytes = std::vector<std::uint8_t>();
    if (!makeBitmap(picture.width(), picture.height(), picture.channels(), out, error)) return false;
    for (std::int32_t y = 0; y < picture.height(); ++y)
        putRow(picture.row(y), picture.channels(), out.row(out.rowFromTop(y)), picture.width());
    return true;
}

} // namespace

bool readPngBytes(const std::uint8_t *bytes, std::size_t size, toolkit::Bitmap &out, std::string *error) {
    std::vector<std::uint8_t> copy(bytes, bytes + size);
    return decodeIntoBitmap(copy, out, error);
}

bool readPng(const std::string &path, toolkit::Bitmap &out, std::string *error) {
    std::vector<std::uint8_t> bytes;
    return readWholeFile(path, bytes, error) && decodeIntoBitmap(bytes, out, error);
}

} // namespace sgitool
