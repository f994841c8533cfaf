// The pictures the benchmarks move: a photograph, a synthetic picture of
// flat areas and gradients, and noise, each as grey, RGB and RGBA.
#ifndef BENCH_PICTURES_H
#define BENCH_PICTURES_H

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Interleaved pixels, rows from the top of the picture down.
struct Picture {
    std::int32_t width = 0, height = 0;
    int channels = 0;
    std::vector<std::uint8_t> pixels;
    std::uint8_t *row(std::int32_t y) {
        return pixels.data() + static_cast<std::size_t>(y) * width * channels;
    }
    const std::uint8_t *row(std::int32_t y) const {
        return pixels.data() + static_cast<std::size_t>(y) * width * channels;
    }
};

enum class Content { Photo, Synthetic, Noise };
const char *contentName(Content content);

// A size x size RGBA picture of the content. The photograph is decoded from
// `photoPath` (a JPEG), cut to its centre square and scaled by nearest
// neighbour when it is not that size already; its alpha and the synthetic
// picture's are a vignette (opaque centre, a ramp, a transparent rim) with
// an opaque band across it. Noise is noise in every channel. An empty
// picture and the reason in *error when the photograph cannot be read.
Picture makeRgba(Content content, std::int32_t size, const std::string &photoPath,
                 std::string *error);

// The same picture at 1 (luma, rounded as the toolkit converts), 3 or 4
// channels. Noise at one channel is fresh noise rather than the luma of
// noise, which would be far less random.
Picture withChannels(const Picture &rgba, Content content, int channels);

// Writes a PAM (P7) file, rows from the top down.
bool writePam(const std::string &path, const Picture &picture);

} // namespace bench

#endif
