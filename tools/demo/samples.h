// The project's own picture, and SGI sample files written here without the
// module (a writer of its own, so that the files the module reads do not
// come from the code under test).
#ifndef SGITOOL_SAMPLES_H
#define SGITOOL_SAMPLES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sgitool {

// Interleaved 8-bit samples, rows from the top of the picture down.
struct Picture {
    std::int32_t width = 0, height = 0;
    int channels = 0;
    std::vector<std::uint8_t> pixels;
    std::size_t stride() const { return static_cast<std::size_t>(width) * channels; }
    std::uint8_t *row(std::int32_t y) { return pixels.data() + y * stride(); }
    const std::uint8_t *row(std::int32_t y) const { return pixels.data() + y * stride(); }
};

// An RGBA picture of any size: a diagonal gradient under flat rectangles, a
// checkerboard and a hard-edged disc, one-pixel stripes, and an alpha
// channel with a ramp, a transparent hole and a half-transparent disc.
Picture makePicture(std::int32_t width, std::int32_t height);

// (77 R + 150 G + 29 B + 128) >> 8, the grey a host makes of colour.
std::uint8_t luma(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The picture at 1 (luma), 2 (luma, alpha), 3 (RGB) or 4 channels.
Picture withChannels(const Picture &rgba, int channels);

// The 16-bit sample a two-byte file stores for 8-bit value v at (x, y, c):
// v x 257 moved by up to 128 either way, so that the low byte varies while
// (s + 128) / 257 still gives v back.
std::uint16_t wideSample(std::uint8_t v, std::int32_t x, std::int32_t y, int c);

struct SampleKind {
    bool rle = false;
    int bytesPerChannel = 1; // 1 or 2 (wideSample)
    bool rowTerminator = true; // run-length rows end with a zero packet
};

// A whole SGI file of the picture: header, then verbatim planes or the
// start and length tables followed by each row's packets (runs of three or
// more as run packets, the rest as literals).
std::vector<std::uint8_t> encodeSampleFile(const Picture &picture, const SampleKind &kind);

} // namespace sgitool

#endif
