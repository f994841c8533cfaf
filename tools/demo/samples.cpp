/*
 * Draws a test picture and encodes it as an SGI file in memory. makePicture() yields RGBA,
 * withChannels() reduces it to the channels wanted, and encodeSampleFile() writes header and rows,
 * widening samples through wideSample() and packing run-length rows through encodeRow(). Pictures
 * run from the top down and interleaved, files from the bottom up and one channel after another;
 * encodeSampleFile() does that reordering.
 */
#include "demo/samples.h"

#include <algorithm>

#include "packet.h"

namespace sgitool {

namespace {

// Overwrites bytes that must already exist, and drops bits of v above the low 16, which putBe32()
// relies on for its second half.
void putBe16(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
void putBe32(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v) {
    putBe16(b, at, v >> 16);
    putBe16(b, at + 2, v);
}
void appendValue(std::vector<std::uint8_t> &out, std::uint16_t v, int bytesPerChannel) {
    if (bytesPerChannel == 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Packets of one channel row (packet.h): a header, then one value for a run
// or count values for a literal; with two bytes a channel every element is
// a big-endian 16-bit value.
void encodeRow(const std::uint16_t *v, std::int32_t n, const SampleKind &kind,
               std::vector<std::uint8_t> &out) {
    constexpr std::int32_t kMax = static_cast<std::int32_t>(sgi::kMaxCount);
    std::int32_t i = 0;
    while (i < n) {
        std::int32_t run = 1;
        while (i + run < n && run < kMax && v[i + run] == v[i]) ++run;
        // A run packet takes as much room as two plain values, so pairs stay in literals. The row
        // 5 5 5 7 8 becomes count 3 and 5, then a literal of 2 holding 7 and 8.
        if (run >= 3) {
            appendValue(out, static_cast<std::uint16_t>(run), kind.bytesPerChannel);
            appendValue(out, v[i], kind.bytesPerChannel);
            i += run;
            continue;
        }
        // The literal stops where three equal values begin. The run test has just ruled that out
        // at i, so j moves at least one step and the outer loop ends.
        std::int32_t j = i;
        while (j < n && j - i < kMax && !(j + 2 < n && v[j] == v[j + 1] && v[j] == v[j + 2])) ++j;
        appendValue(out, static_cast<std::uint16_t>(sgi::kLiteralFlag | (j - i)), kind.bytesPerChannel);
        for (std::int32_t k = i; k < j; ++k) appendValue(out, v[k], kind.bytesPerChannel);
        i = j;
    }
    if (kind.rowTerminator) appendValue(out, 0, kind.bytesPerChannel);
}

} // namespace

Picture makePicture(std::int32_t width, std::int32_t height) {
    Picture p{width, height, 4, {}};
    p.pixels.resize(p.stride() * height);
    const std::int32_t w = std::max(width, 1), h = std::max(height, 1);
    // At 640 x 480 the disc has radius 80 around (160, 360).
    const std::int32_t radius = std::min(w, h) / 6, cx = w / 4, cy = h * 3 / 4;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            // Both gradients reach exactly 255 at the far edge; a side of one pixel takes 0
            // instead of dividing by zero.
            const int u = width > 1 ? x * 255 / (width - 1) : 0;
            const int v = height > 1 ? y * 255 / (height - 1) : 0;
            int r = u, g = v, b = (u + (255 - v)) / 2, a = 255;
            const bool band = y >= h / 12 && y < h * 5 / 12;
            const int dx = x - cx, dy = y - cy;
            if (band && x >= w / 16 && x < w * 5 / 16) {
                r = 200, g = 40, b = 40;                     // flat red
            } else if (band && x >= w * 6 / 16 && x < w * 9 / 16) {
                r = 30, g = 30, b = 160, a = 0;               // flat blue, transparent
            } else if (band && x >= w * 10 / 16 && x < w * 15 / 16) {
                r = g = b = ((x / 8 + y / 8) & 1) ? 255 : 0;  // checkerboard
            } else if (dx * dx + dy * dy <= radius * radius) {
                r = 240, g = 220, b = 30, a = 160;            // disc, half transparent
            } else if (y >= h * 7 / 12 && y < h * 10 / 12 && x >= w / 2 && x < w * 15 / 16) {
                r = (x & 1) ? 255 : 0, g = 128, b = v;        // one-pixel stripes
            }
            // Comes after the shapes so that the ramp wins: at 640 x 480 the disc's lowest pixel,
            // in row 440, gets alpha 63, not 160.
            if (y >= h * 11 / 12) a = u;                      // alpha ramp
            std::uint8_t *px = p.row(y) + static_cast<std::size_t>(x) * 4;
            px[0] = static_cast<std::uint8_t>(r);
            px[1] = static_cast<std::uint8_t>(g);
            px[2] = static_cast<std::uint8_t>(b);
            px[3] = static_cast<std::uint8_t>(a);
        }
    }
    return p;
}

std::uint8_t luma(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // The weights add up to 256, so greys keep their value: white gives (65280 + 128) >> 8 = 255.
    return static_cast<std::uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
}

// The source must have four channels, since its pixels are stepped through four bytes at a time.
Picture withChannels(const Picture &rgba, int channels) {
    Picture p{rgba.width, rgba.height, channels, {}};
    p.pixels.resize(p.stride() * p.height);
    const std::size_t pixels = static_cast<std::size_t>(rgba.width) * rgba.height;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t *s = &rgba.pixels[i * 4];
        std::uint8_t *d = &p.pixels[i * channels];
        switch (channels) {
        case 1: d[0] = luma(s[0], s[1], s[2]); break;
        case 2: d[0] = luma(s[0], s[1], s[2]), d[1] = s[3]; break;
        case 3: d[0] = s[0], d[1] = s[1], d[2] = s[2]; break;
        default: std::copy(s, s + 4, d); break;
        }
    }
    return p;
}

std::uint16_t wideSample(std::uint8_t v, std::int32_t x, std::int32_t y, int c) {
    // The remainder is 0 to 256, so the shift is -128 to 128. For v = 10 at x = 1, y = 0, c = 0 it
    // is -97: 2473 is stored, and (2473 + 128) / 257 gives 10 again. The clamp matters only at the
    // ends, near v = 0 and v = 255.
    const int shift = static_cast<int>((x * 31u + y * 17u + c * 7u) % 257u) - 128;
    return static_cast<std::uint16_t>(std::clamp(v * 257 + shift, 0, 65535));
}

std::vector<std::uint8_t> encodeSampleFile(const Picture &picture, const SampleKind &kind) {
    const std::int32_t width = picture.width, height = picture.height;
    const int channels = picture.channels;
    // Header fields not set below stay zero. Width, height and channels must fit 16 bits.
    std::vector<std::uint8_t> file(512, 0);
    putBe16(file, 0, 474);
    file[2] = kind.rle ? 1 : 0;
    file[3] = static_cast<std::uint8_t>(kind.bytesPerChannel);
    putBe16(file, 4, channels == 1 ? 2 : 3);
    putBe16(file, 6, static_cast<std::uint32_t>(width));
    putBe16(file, 8, static_cast<std::uint32_t>(height));
    putBe16(file, 10, static_cast<std::uint32_t>(channels));
    putBe32(file, 16, kind.bytesPerChannel == 2 ? 65535 : 255);

    // Channel c of file row y (row 0 at the bottom) as stored values.
    std::vector<std::uint16_t> row(static_cast<std::size_t>(width));
    // Each call refills the shared `row`, so its values must be written out before the next call.
    // With height 3, file row 0 comes from picture row 2.
    auto channelRow = [&](int c, std::int32_t y) {
        const std::int32_t top = height - 1 - y;
        const std::uint8_t *src = picture.row(top) + c;
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t v = src[static_cast<std::size_t>(x) * channels];
            row[x] = kind.bytesPerChannel == 2 ? wideSample(v, x, top, c) : v;
        }
    };

    if (!kind.rle) {
        for (int c = 0; c < channels; ++c) {
            for (std::int32_t y = 0; y < height; ++y) {
                channelRow(c, y);
                for (std::uint16_t v : row) appendValue(file, v, kind.bytesPerChannel);
            }
        }
        return file;
    }
    const std::size_t entries = static_cast<std::size_t>(height) * channels;
    const std::size_t tables = 512 + 8 * entries;
    // Room for both tables is set aside first, as a row's start and length are known only once it
    // is encoded. For 480 rows of 3 channels, packets begin at 512 + 8 x 1440 = 12032.
    file.resize(tables, 0);
    for (int c = 0; c < channels; ++c) {
        for (std::int32_t y = 0; y < height; ++y) {
            // Entries go channel by channel: with 480 rows, row 0 of channel 1 is entry 480.
            const std::size_t index = static_cast<std::size_t>(c) * height + y;
            const std::size_t start = file.size();
            channelRow(c, y);
            encodeRow(row.data(), width, kind, file);
            putBe32(file, 512 + 4 * index, static_cast<std::uint32_t>(start));
            // Lengths follow all the starts, and each counts the row's terminator if it has one.
            putBe32(file, 512 + 4 * (entries + index), static_cast<std::uint32_t>(file.size() - start));
        }
    }
    return file;
}

} // namespace sgitool
