/*
 * Builds the square RGBA test pictures and derives narrower versions of them. makeRgba sizes the
 * buffer first, then passes it to one of three fillers, which write into it in place; the photo
 * and the synthetic picture finish with the same alpha pass. withChannels turns that result into
 * 1, 3 or 4 channels, and writePam stores either form. Everything but the photograph comes from
 * arithmetic and fixed seeds, so a given size yields the same bytes on each run. The stb_image
 * implementation is compiled here, so no other source linked with this one may define it too.
 */
#include "pictures.h"

#include <cmath>
#include <cstdio>
#include <memory>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO_WARNINGS
#include <stb_image.h>

namespace bench {

namespace {

// xorshift32: fast, reproducible, and random enough that no run-length
// coder finds anything to shorten.
struct Noise {
    // Must not be zero: the shifts and xors would then return zero for ever.
    std::uint32_t state;
    explicit Noise(std::uint32_t seed) : state(seed) {}
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

std::uint8_t clampByte(double v) {
    return v <= 0 ? 0 : v >= 255 ? 255 : static_cast<std::uint8_t>(v + 0.5);
}

// Opaque within 0.55 of the half-size from the centre, a linear ramp to
// transparent at 0.95, transparent beyond; an opaque horizontal band through
// the middle fifth. Long flat runs, and rows where the ramp changes every
// few pixels.
std::uint8_t vignette(std::int32_t x, std::int32_t y, std::int32_t size) {
    if (y >= size * 2 / 5 && y < size * 3 / 5) return 255;
    double half = size / 2.0;
    // The added 0.5 measures from pixel centres, which keeps the picture symmetric for even and
    // odd sizes.
    double dx = (x + 0.5 - half) / half, dy = (y + 0.5 - half) / half;
    double d = std::sqrt(dx * dx + dy * dy);
    // At d = 0.85 this is 0.10 / 0.40 * 255 = 63.75, stored as 64. Corners give negative values
    // and rely on the clamp.
    return clampByte((0.95 - d) / 0.40 * 255.0);
}

void fillAlpha(Picture &p) {
    for (std::int32_t y = 0; y < p.height; ++y) {
        std::uint8_t *row = p.row(y);
        // Only byte 3 of each pixel is written, so the colours stay. The width serves as the size
        // for both axes, so the picture has to be square.
        for (std::int32_t x = 0; x < p.width; ++x) row[x * 4 + 3] = vignette(x, y, p.width);
    }
}

bool makePhoto(Picture &p, const std::string &path, std::string *error) {
    int w = 0, h = 0, n = 0;
    // The final 3 makes stb_image deliver RGB whatever the file holds, hence the strides of w * 3
    // below; n only receives the file's own count.
    std::unique_ptr<stbi_uc, void (*)(void *)> data(stbi_load(path.c_str(), &w, &h, &n, 3),
                                                    stbi_image_free);
    if (!data) {
        *error = path + ": " + (stbi_failure_reason() ? stbi_failure_reason() : "cannot read");
        return false;
    }
    // The centre square, scaled by nearest neighbour.
    int side = w < h ? w : h;
    // A 6000 x 4000 photo gives side 4000, x0 1000 and y0 0.
    int x0 = (w - side) / 2, y0 = (h - side) / 2;
    for (std::int32_t y = 0; y < p.height; ++y) {
        // The product is formed in 64 bits before the division. As y stays below p.height, the
        // quotient stays below side: row 4095 of 4096 with side 4000 reads row 3999 of the square.
        const stbi_uc *src = data.get() + static_cast<std::size_t>(y0 + static_cast<std::int64_t>(y) * side / p.height) * w * 3;
        std::uint8_t *dst = p.row(y);
        for (std::int32_t x = 0; x < p.width; ++x) {
            const stbi_uc *s = src + (x0 + static_cast<std::int64_t>(x) * side / p.width) * 3;
            dst[x * 4 + 0] = s[0];
            dst[x * 4 + 1] = s[1];
            dst[x * 4 + 2] = s[2];
        }
    }
    fillAlpha(p);
    return true;
}

// Tiles of an eighth of the size each, of five kinds: flat colour,
// horizontal, vertical and diagonal gradients, and a checkerboard of
// 16-pixel squares; a flat disc over the middle.
void makeSynthetic(Picture &p) {
    // Sizes below 8 would make the tile 0 and the divisions below fail. A size that is no multiple
    // of 8 leaves a narrower strip of extra tiles at the right and bottom.
    const std::int32_t size = p.width, tile = size / 8 > 0 ? size / 8 : 1;
    const double cx = size / 2.0, r2 = (size / 5.0) * (size / 5.0);
    for (std::int32_t y = 0; y < p.height; ++y) {
        std::uint8_t *row = p.row(y);
        for (std::int32_t x = 0; x < p.width; ++x) {
            std::int32_t tx = x / tile, ty = y / tile, ix = x % tile, iy = y % tile;
            std::int32_t id = tx + ty * 8;
            std::uint8_t r, g, b;
            // The factor 3 shifts the sequence from one tile row to the next, so tiles sharing an
            // edge differ in kind.
            switch ((tx + ty * 3) % 5) {
            case 0:
                // The casts keep the product modulo 256: id 10 gives 370, 910 and 530, stored as
                // 114, 142 and 18.
                r = static_cast<std::uint8_t>(id * 37), g = static_cast<std::uint8_t>(id * 91),
                b = static_cast<std::uint8_t>(id * 53);
                break;
            case 1:
                r = static_cast<std::uint8_t>(ix * 256 / tile), g = 40,
                b = static_cast<std::uint8_t>(255 - ix * 256 / tile);
                break;
            case 2:
                r = 200, g = static_cast<std::uint8_t>(iy * 256 / tile),
                b = static_cast<std::uint8_t>(iy * 128 / tile);
                break;
            case 3:
                // ix + iy is at most 2 * tile - 2, so the result stays below 256.
                r = g = static_cast<std::uint8_t>((ix + iy) * 128 / tile), b = 90;
                break;
            default: {
                bool dark = ((ix / 16) + (iy / 16)) & 1;
                r = g = b = dark ? 30 : 225;
            }
            }
            double dx = x + 0.5 - cx, dy = y + 0.5 - cx;
            // Comes after the switch because it overrides the tile's colour.
            if (dx * dx + dy * dy < r2) r = 250, g = 180, b = 20;
            row[x * 4 + 0] = r;
            row[x * 4 + 1] = g;
            row[x * 4 + 2] = b;
        }
    }
    fillAlpha(p);
}

void makeNoise(Picture &p, std::uint32_t seed) {
    Noise noise(seed);
    std::uint8_t *out = p.pixels.data();
    std::size_t n = p.pixels.size();
    for (std::size_t i = 0; i + 4 <= n; i += 4) {
        // One 32-bit value fills a whole pixel, alpha included; the shifts make the bytes
        // independent of the machine's byte order.
        std::uint32_t v = noise.next();
        out[i] = static_cast<std::uint8_t>(v);
        out[i + 1] = static_cast<std::uint8_t>(v >> 8);
        out[i + 2] = static_cast<std::uint8_t>(v >> 16);
        out[i + 3] = static_cast<std::uint8_t>(v >> 24);
    }
}

} // namespace

const char *contentName(Content content) {
    switch (content) {
    case Content::Photo: return "photo";
    case Content::Synthetic: return "synthetic";
    case Content::Noise: return "noise";
    }
    return "?";
}

Picture makeRgba(Content content, std::int32_t size, const std::string &photoPath,
                 std::string *error) {
    Picture p;
    p.width = p.height = size;
    p.channels = 4;
    p.pixels.assign(static_cast<std::size_t>(size) * size * 4, 0);
    switch (content) {
    case Content::Photo:
        // Only this path writes *error, so callers recognise failure by the empty pixels.
        if (!makePhoto(p, photoPath, error)) return Picture{};
        break;
    case Content::Synthetic: makeSynthetic(p); break;
    case Content::Noise: makeNoise(p, 0x9E3779B9u); break;
    }
    return p;
}

// channels must be 1, 3 or 4: any value other than 3 or 4 reaches the branches that write one byte
// per pixel.
Picture withChannels(const Picture &rgba, Content content, int channels) {
    Picture p;
    p.width = rgba.width;
    p.height = rgba.height;
    p.channels = channels;
    std::size_t count = static_cast<std::size_t>(p.width) * p.height;
    p.pixels.resize(count * channels);
    const std::uint8_t *s = rgba.pixels.data();
    std::uint8_t *d = p.pixels.data();
    if (channels == 4) {
        p.pixels = rgba.pixels;
    } else if (channels == 3) {
        for (std::size_t i = 0; i < count; ++i) {
            d[i * 3 + 0] = s[i * 4 + 0];
            d[i * 3 + 1] = s[i * 4 + 1];
            d[i * 3 + 2] = s[i * 4 + 2];
        }
    } else if (content == Content::Noise) {
        Noise noise(0x85EBCA6Bu);
        for (std::size_t i = 0; i < count; ++i) d[i] = static_cast<std::uint8_t>(noise.next() >> 7);
    } else {
        // The weights add up to 256 and 128 rounds to nearest, so white stays 255; the disc colour
        // 250, 180, 20 gives 46958 >> 8 = 183.
        for (std::size_t i = 0; i < count; ++i)
            d[i] = static_cast<std::uint8_t>((77 * s[i * 4] + 150 * s[i * 4 + 1] + 29 * s[i * 4 + 2] + 128) >> 8);
    }
    return p;
}

bool writePam(const std::string &path, const Picture &picture) {
    // Indexed by channel count; the empty entries only fill the gaps at 0 and 2.
    static const char *const kTuple[] = {"", "GRAYSCALE", "", "RGB", "RGB_ALPHA"};
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n",
                 static_cast<int>(picture.width), static_cast<int>(picture.height),
                 picture.channels, kTuple[picture.channels]);
    bool ok = std::fwrite(picture.pixels.data(), 1, picture.pixels.size(), f) == picture.pixels.size();
    // fclose comes first so that the file is closed even after a short write, and a failed final
    // flush also counts as failure.
    return std::fclose(f) == 0 && ok;
}

} // namespace bench
