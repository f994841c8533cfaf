// sgitextures: a folder of generated textures for the batch benchmark, as
// PAM files that sgitool then saves as SGI files. Their sizes run from
// 32 x 32 to 1024 x 1024 (small ones more often, as in a texture set), in
// grey, RGB and RGBA, each of one kind of content: flat areas, gradients,
// shapes with antialiased edges, or noise. The same COUNT always gives the
// same files.
//
//   sgitextures DIR [COUNT]      COUNT files (300 by default) DIR/tNNN-KIND-WxH-C.pam
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Random {
    std::uint32_t state;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

const char *const kKinds[] = {"flat", "gradient", "edges", "noise"};

// One sample of channel c at (x, y) for a kind of content.
std::uint8_t sample(int kind, int x, int y, int c, int w, int h, Random &r, const int *colours) {
    switch (kind) {
    case 0: { // flat: a few rectangles of one colour each
        const int cell = ((x * 4 / w) + (y * 3 / h)) % 4;
        return static_cast<std::uint8_t>(colours[cell * 4 + c]);
    }
    case 1: { // gradient: two directions blended
        const double t = (x + 0.5) / w, u = (y + 0.5) / h;
        return static_cast<std::uint8_t>(colours[c] * (1 - t) * (1 - u) + colours[4 + c] * t + colours[8 + c] * u * (1 - t));
    }
    case 2: { // antialiased edges: a disc and a band over a background
        const double cx = w * 0.45, cy = h * 0.55, radius = std::min(w, h) * 0.33;
        const double inside = std::clamp(radius - std::hypot(x + 0.5 - cx, y + 0.5 - cy) + 0.5, 0.0, 1.0);
        const double b = std::clamp(w * 0.08 - std::fabs((x - y * 0.7) - w * 0.2) + 0.5, 0.0, 1.0);
        double v = colours[c] * (1 - inside) + colours[4 + c] * inside;
        v = v * (1 - b) + colours[8 + c] * b;
        return static_cast<std::uint8_t>(v);
    }
    default: // noise
        return static_cast<std::uint8_t>(r.next() >> 24);
    }
}

bool writeTexture(const std::string &path, int kind, int w, int h, int channels, Random &r) {
    int colours[16];
    for (int &c : colours) c = r.below(256);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * channels);
    std::size_t i = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                // Alpha: opaque over a shape, fading at the sides.
                if (channels == 4 && c == 3)
                    pixels[i++] = static_cast<std::uint8_t>(std::min(255, 64 + 384 * std::min(x, w - 1 - x) / w));
                else
                    pixels[i++] = sample(kind, x, y, channels == 1 ? 3 : c, w, h, r, colours);
            }
    static const char *const kTypes[] = {"", "GRAYSCALE", "", "RGB", "RGB_ALPHA"};
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n", w, h, channels,
                 kTypes[channels]);
    const bool ok = std::fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: sgitextures DIR [COUNT]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int count = argc == 3 ? std::atoi(argv[2]) : 300;
    // Sizes 32 to 1024 a side, the small ones more often.
    const int sides[] = {32, 32, 64, 64, 64, 128, 128, 128, 256, 256, 256, 512, 512, 1024};
    const int channelChoices[] = {1, 3, 3, 4};
    Random r{0x9E3779B9u};
    for (int n = 0; n < count; ++n) {
        const int w = sides[r.below(sizeof sides / sizeof sides[0])];
        const int h = r.below(3) == 0 ? sides[r.below(sizeof sides / sizeof sides[0])] : w;
        const int channels = channelChoices[r.below(4)];
        const int kind = n % 4;
        char name[96];
        std::snprintf(name, sizeof name, "/t%03d-%s-%dx%d-%d.pam", n, kKinds[kind], w, h, channels);
        if (!writeTexture(dir + name, kind, w, h, channels, r)) {
            std::fprintf(stderr, "sgitextures: cannot write %s%s\n", dir.c_str(), name);
            return 1;
        }
    }
    return 0;
}
