// The PNG reader's unfiltering (tools/formats/png_unfilter.*): pictures of
// every filter type in every order of two rows, pixels of one to eight
// bytes, narrow to wide, each unfiltered as a whole (rows in pairs, in
// SSE2, on threads for a large one) and held to the filters as PNG defines
// them, undone here a byte at a time.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/png.h"
#include "formats/png_unfilter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Rows of `size` bytes one after the other, each behind its filter byte,
// unfiltered by the definitions.
Bytes reference(const Bytes &filtered, std::size_t size, std::size_t height, std::size_t bpp) {
    Bytes out(size * height);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t *in = &filtered[y * (size + 1)];
        for (std::size_t x = 0; x < size; ++x) {
            const int a = x >= bpp ? out[y * size + x - bpp] : 0;
            const int b = y > 0 ? out[(y - 1) * size + x] : 0;
            const int c = x >= bpp && y > 0 ? out[(y - 1) * size + x - bpp] : 0;
            const int predictor = in[0] == 1 ? a : in[0] == 2 ? b : in[0] == 3 ? (a + b) / 2 : in[0] == 4 ? paeth(a, b, c) : 0;
            out[y * size + x] = static_cast<std::uint8_t>(in[1 + x] + predictor);
        }
    }
    return out;
}

struct Shape {
    std::int32_t width, height;
    int channels; // of the picture; bpp is what unfiltering sees
    std::size_t bpp;
    std::size_t shift = 0; // where the rows start in the order of filters
};

// Every pair of filter types follows each other somewhere in these rows;
// rows go in pairs from the second, so each pair is tried at an odd row
// and, shifted by one, at an even one.
std::uint8_t filterOf(std::size_t y) {
    static const std::uint8_t order[] = {4, 4, 3, 3, 1, 1, 4, 3, 4, 1, 3, 1, 4, 2, 4, 0, 3, 2, 3, 0, 1, 2, 1, 0,
                                         2, 2, 0, 0, 2, 4, 0, 4, 2, 3, 0, 3, 2, 1, 0, 1, 4};
    return order[y % sizeof order];
}

void check(const Shape &s) {
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height) + ", " + std::to_string(s.bpp) +
                 " bytes a pixel, filters from " + std::to_string(s.shift));
    sgitool::PngPicture picture;
    std::string error;
    ASSERT_TRUE(picture.make(s.width, s.height, s.channels, &error)) << error;
    // Unfiltering sees the picture's rows as they are, pixels of bpp bytes
    // (of 16-bit samples, two a sample: a picture of twice the width).
    const std::size_t size = picture.stride();
    ASSERT_EQ(size % s.bpp, 0u);
    Bytes filtered;
    std::uint32_t noise = static_cast<std::uint32_t>(s.width * 31 + s.height * 7 + s.bpp);
    for (std::int32_t y = 0; y < s.height; ++y) {
        filtered.push_back(filterOf(static_cast<std::size_t>(y) + s.shift));
        for (std::size_t x = 0; x < size; ++x) {
            noise = noise * 1103515245u + 12345u;
            // Small values now and then, so that the predictors tie.
            filtered.push_back(static_cast<std::uint8_t>(noise >> (noise & 0x100 ? 29 : 24)));
        }
    }
    std::copy(filtered.begin(), filtered.end(), picture.slot(0));
    ASSERT_TRUE(sgitool::unfilterPicture(picture, size, s.bpp));
    const Bytes want = reference(filtered, size, static_cast<std::size_t>(s.height), s.bpp);
    for (std::int32_t y = 0; y < s.height; ++y)
        ASSERT_EQ(Bytes(picture.row(y), picture.row(y) + size),
                  Bytes(want.begin() + y * size, want.begin() + (y + 1) * size))
            << "row " << y << " (filter " << int{filterOf(static_cast<std::size_t>(y) + s.shift)} << ")";
}

TEST(Unfilter, EveryFilterAfterEveryOtherAsPngDefinesThem) {
    for (std::int32_t width : {1, 2, 3, 5, 6, 16, 17, 100})
        for (std::int32_t height : {1, 2, 3, 4, 7, 41, 83})
            for (int channels = 1; channels <= 4; ++channels)
                for (std::size_t shift : {0, 1}) check({width, height, channels, std::size_t(channels), shift});
    // Sixteen-bit samples: pixels of six and eight bytes.
    for (std::int32_t width : {1, 2, 7, 64}) {
        check({2 * width, 41, 3, 6});
        check({2 * width, 41, 4, 8});
    }
}

// Large enough for the rows to go to several threads (from 8 MiB).
TEST(Unfilter, ALargePictureOnThreads) {
    check({1024, 2800, 3, 3});
    check({1100, 1911, 4, 4});
    check({3000, 2900, 1, 1});
}

} // namespace
