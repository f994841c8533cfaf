// The PNG writer over libdeflate: the chunks written here, the rows
// filtered in place, and the filtered rows deflated by libdeflate.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <libdeflate.h>

#include "png.h"

namespace sgitool {

namespace {

enum Filter : std::uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

inline int paethPredictor(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// The magnitude of a filtered byte taken as signed.
inline unsigned magnitude(int v) {
    const int s = static_cast<std::int8_t>(static_cast<std::uint8_t>(v));
    return static_cast<unsigned>(s < 0 ? -s : s);
}

// The filter whose bytes of this row have the smallest sum of magnitudes.
// `up` is the row above, or null for the top row.
Filter chooseFilter(const std::uint8_t *row, const std::uint8_t *up, std::size_t stride, int bpp) {
    unsigned sums[5] = {0, 0, 0, 0, 0};
    if (up == nullptr) {
        // Against a row of zeros: Up would be None and Paeth Sub, and
        // Average halves the left neighbour.
        for (std::size_t i = 0; i < stride; ++i) {
            const int x = row[i], a = i >= static_cast<std::size_t>(bpp) ? row[i - bpp] : 0;
            sums[None] += magnitude(x);
            sums[Sub] += magnitude(x - a);
            sums[Average] += magnitude(x - (a >> 1));
        }
        sums[Up] = sums[Paeth] = ~0u;
    } else {
        for (std::size_t i = 0; i < stride; ++i) {
            const bool left = i >= static_cast<std::size_t>(bpp);
            const int x = row[i], b = up[i];
            const int a = left ? row[i - bpp] : 0, c = left ? up[i - bpp] : 0;
            sums[None] += magnitude(x);
            sums[Sub] += magnitude(x - a);
            sums[Up] += magnitude(x - b);
            sums[Average] += magnitude(x - ((a + b) >> 1));
            sums[Paeth] += magnitude(x - paethPredictor(a, b, c));
        }
    }
    Filter best = None;
    for (int f = Sub; f <= Paeth; ++f)
        if (sums[f] < sums[best]) best = static_cast<Filter>(f);
    return best;
}

// Filters the row where it lies, from its last byte back, so that the
// left neighbours it needs are still the picture's own. Up and Paeth need
// a row above.
void applyFilter(Filter filter, std::uint8_t *row, const std::uint8_t *up, std::size_t stride, int bpp) {
    const std::size_t first = static_cast<std::size_t>(bpp);
    switch (filter) {
    case None: break;
    case Sub:
        for (std::size_t i = stride; i-- > first;) row[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
        break;
    case Up:
        for (std::size_t i = 0; i < stride; ++i) row[i] = static_cast<std::uint8_t>(row[i] - up[i]);
        break;
    case Average:
        if (up == nullptr) {
            for (std::size_t i = stride; i-- > first;) row[i] = static_cast<std::uint8_t>(row[i] - (row[i - bpp] >> 1));
        } else {
            for (std::size_t i = stride; i-- > first;)
                row[i] = static_cast<std::uint8_t>(row[i] - ((row[i - bpp] + up[i]) >> 1));
            for (std::size_t i = 0; i < first && i < stride; ++i) row[i] = static_cast<std::uint8_t>(row[i] - (up[i] >> 1));
        }
        break;
    case Paeth:
        for (std::size_t i = stride; i-- > first;)
            row[i] = static_cast<std::uint8_t>(row[i] - paethPredictor(row[i - bpp], up[i], up[i - bpp]));
        for (std::size_t i = 0; i < first && i < stride; ++i) row[i] = static_cast<std::uint8_t>(row[i] - up[i]);
        break;
    }
}

void putBe32(std::uint8_t *to, std::uint32_t v) {
    to[0] = static_cast<std::uint8_t>(v >> 24);
    to[1] = static_cast<std::uint8_t>(v >> 16);
    to[2] = static_cast<std::uint8_t>(v >> 8);
    to[3] = static_cast<std::uint8_t>(v);
}

bool writeChunk(OutputFile &out, const char type[4], const std::uint8_t *data, std::size_t size) {
    std::uint8_t head[8], tail[4];
    putBe32(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    std::uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    if (size > 0) crc = libdeflate_crc32(crc, data, size);
    putBe32(tail, crc);
    return out.write(head, 8) && (size == 0 || out.write(data, size)) && out.write(tail, 4);
}

struct CompressorFree {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};

// IDAT chunks of at most this much: readers that hold a chunk whole stay
// small.
constexpr std::size_t kIdatBytes = 1 << 20;

} // namespace

bool writePng(OutputFile &out, PngPicture &picture, int level) {
    if (picture.height() <= 0 || level < kMinPngLevel || level > kMaxPngLevel) return false;
    picture.reduce();
    const int channels = picture.channels();
    const std::size_t stride = picture.stride();

    // Bottom row first: each row is filtered against the row above while
    // that one still holds the picture's samples.
    for (std::int32_t y = picture.height() - 1; y >= 0; --y) {
        std::uint8_t *row = picture.row(y);
        const std::uint8_t *up = y > 0 ? picture.row(y - 1) : nullptr;
        const Filter filter = chooseFilter(row, up, stride, channels);
        applyFilter(filter, row, up, stride, channels);
        row[-1] = filter;
    }

    std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(libdeflate_alloc_compressor(level));
    if (!compressor) return false;
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), picture.bytes());
    // Only the bytes written take memory: the bound is a worst case.
    std::unique_ptr<std::uint8_t[]> packed(new (std::nothrow) std::uint8_t[bound]);
    if (!packed) return false;
    const std::size_t packedSize =
        libdeflate_zlib_compress(compressor.get(), picture.slot(0), picture.bytes(), packed.get(), bound);
    if (packedSize == 0) return false;

    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static const std::uint8_t colourTypes[5] = {0, 0, 4, 2, 6};
    std::uint8_t ihdr[13];
    putBe32(ihdr, static_cast<std::uint32_t>(picture.width()));
    putBe32(ihdr + 4, static_cast<std::uint32_t>(picture.height()));
    ihdr[8] = 8;                     // bits a sample
    ihdr[9] = colourTypes[channels]; // grey, grey + alpha, RGB, RGBA
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    if (!out.write(signature, sizeof signature) || !writeChunk(out, "IHDR", ihdr, sizeof ihdr)) return false;
    for (std::size_t at = 0; at < packedSize; at += kIdatBytes) {
        const std::size_t n = packedSize - at < kIdatBytes ? packedSize - at : kIdatBytes;
        if (!writeChunk(out, "IDAT", packed.get() + at, n)) return false;
    }
    return writeChunk(out, "IEND", nullptr, 0);
}

} // namespace sgitool
