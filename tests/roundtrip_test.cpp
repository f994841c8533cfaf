// Saved through the toolkit's host functions, loaded back through fltLoad:
// the same pixels at every depth and storage kind, whichever way the
// bitmaps run, and the host's conversion when the depths differ.
#include <random>
#include <tuple>

#include "support.h"

using namespace testing_support;

namespace {

enum class Storage { Verbatim, Rle };

std::int32_t formatOf(Storage s) {
    return s == Storage::Verbatim ? SGI_VERBATIM_FORMAT_ID : SGI_RLE_FORMAT_ID;
}
const char *nameOf(Storage s) { return s == Storage::Verbatim ? "Verbatim" : "Rle"; }

// Runs of every length around the packet limit of 127, small alphabets
// and stretches of noise, so that every kind of packet occurs.
toolkit::Bitmap makeBitmap(std::int32_t width, std::int32_t height, std::int32_t bits,
                           std::int32_t viewPerspective, std::uint32_t seed) {
    // The fill runs over the whole pixel buffer as one byte stream, so runs cross pixel and row
    // borders. Channels lie interleaved in it: at 24 bits a run of 300 equal bytes gives each
    // channel only about 100 equal samples. The fixed seed makes a failing picture reproducible.
    toolkit::Bitmap b = toolkit::Bitmap::make(width, height, bits, viewPerspective);
    std::mt19937 rng(seed);
    std::size_t i = 0;
    while (i < b.pixels.size()) {
        // One draw in three gives a run of 1 to 300 bytes, the others 1 to 4.
        const std::size_t length = rng() % 3 == 0 ? 1 + rng() % 300 : 1 + rng() % 4;
        const bool noise = rng() % 4 == 0;
        // One of five values, 0, 60, 120, 180 or 240, so neighbouring runs sometimes share a value
        // and merge into a longer one.
        const std::uint8_t value = static_cast<std::uint8_t>(rng() % 5 * 60);
        for (std::size_t k = 0; k < length && i < b.pixels.size(); ++k, ++i)
            b.pixels[i] = noise ? static_cast<std::uint8_t>(rng()) : value;
    }
    return b;
}

// Callable only inside a running test, since current_test_info() is null elsewhere. Names of
// parameterised tests contain a slash, as in SamePixels/Rle8FromTopDownIntoTopDown, which a path
// would take for a directory.
std::string pathFor(const std::string &what) {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char &ch : name)
        if (ch == '/') ch = '_';
    return tempPath(name + "-" + what + ".sgi");
}

// Picture row y (from the top) of a bitmap, whatever its perspective.
Bytes pictureRow(const toolkit::Bitmap &b, std::int32_t y) {
    // Rows are copied out from the top, so bitmaps stored in opposite directions compare equal
    // when they show the same picture.
    const std::uint8_t *row = b.row(b.rowFromTop(y));
    return Bytes(row, row + b.stride());
}

// ---- At the bitmap's own depth ---------------------------------------------

using Kind = std::tuple<Storage, int /*bits*/, std::int32_t /*saved from*/, std::int32_t /*loaded into*/>;

class RoundTrip : public testing::TestWithParam<Kind> {
protected:
    void SetUp() override { hostTestReset(); }
};

// GoogleTest needs a unique name for each case, without spaces or punctuation; these read like
// Rle24FromBottomUpIntoTopDown.
std::string kindName(const testing::TestParamInfo<Kind> &info) {
    auto perspective = [](std::int32_t v) { return v == ROWS_BOTTOM_UP ? "BottomUp" : "TopDown"; };
    return std::string(nameOf(std::get<0>(info.param))) + std::to_string(std::get<1>(info.param)) +
           "From" + perspective(std::get<2>(info.param)) + "Into" +
           perspective(std::get<3>(info.param));
}

// 2 x 3 x 2 x 2 = 24 cases; the perspective 0 stands for top-down rows.
INSTANTIATE_TEST_SUITE_P(AllKinds, RoundTrip,
                         testing::Combine(testing::Values(Storage::Verbatim, Storage::Rle),
                                          testing::Values(8, 24, 32),
                                          testing::Values(ROWS_BOTTOM_UP, 0),
                                          testing::Values(ROWS_BOTTOM_UP, 0)),
                         kindName);

TEST_P(RoundTrip, SamePixels) {
    auto [storage, bits, savedFrom, loadedInto] = GetParam();
    std::uint32_t seed = 1;
    // 127, 128 and 129 straddle the packet limit at 8 bits, where a row's bytes are its only
    // channel.
    for (std::int32_t width : {1, 2, 5, 127, 128, 129, 300, 1000})
        for (std::int32_t height : {1, 3, 8}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
            // Each size gets its own seed, 2 to 25, and the same ones recur in every case.
            toolkit::Bitmap saved = makeBitmap(width, height, bits, savedFrom, ++seed);
            const std::string path = pathFor(std::to_string(width) + "x" + std::to_string(height));
            ASSERT_EQ(toolkit::saveBitmap(module(), path.c_str(), saved, bits, formatOf(storage)),
                      STATUS_OK);

            ImageFileInfo info{};
            ASSERT_EQ(toolkit::probeFile(module(), path.c_str(), &info), STATUS_OK);
            EXPECT_EQ(info.format, formatOf(storage));
            EXPECT_EQ(info.width, width);
            EXPECT_EQ(info.height, height);
            EXPECT_EQ(info.bitsPerPixel, bits);

            toolkit::Bitmap loaded;
            ASSERT_EQ(toolkit::loadBitmap(module(), path.c_str(), loaded, loadedInto), STATUS_OK);
            // Size and channels must match before rows are compared, as the loop below indexes the
            // loaded bitmap by the saved one's height.
            ASSERT_EQ(loaded.desc.width, width);
            ASSERT_EQ(loaded.desc.height, height);
            ASSERT_EQ(loaded.channels(), bits / 8);
            for (std::int32_t y = 0; y < height; ++y)
                ASSERT_TRUE(pictureRow(loaded, y) == pictureRow(saved, y)) << "picture row " << y;
            EXPECT_NOTHING_LEFT();
        }
}

// ---- Across depths: the host converts ----------------------------------------

using Depths = std::tuple<Storage, int /*bitmap bits*/, int /*saved bits*/>;

class RoundTripConverted : public testing::TestWithParam<Depths> {
protected:
    void SetUp() override { hostTestReset(); }
};

// All nine depth pairs for both storage kinds, equal depths included, where no conversion is
// needed.
INSTANTIATE_TEST_SUITE_P(AllDepths, RoundTripConverted,
                         testing::Combine(testing::Values(Storage::Verbatim, Storage::Rle),
                                          testing::Values(8, 24, 32), testing::Values(8, 24, 32)),
                         [](const testing::TestParamInfo<Depths> &info) {
                             return std::string(nameOf(std::get<0>(info.param))) +
                                    std::to_string(std::get<1>(info.param)) + "As" +
                                    std::to_string(std::get<2>(info.param));
                         });

TEST_P(RoundTripConverted, LoadsAsTheHostConvertedIt) {
    auto [storage, from, to] = GetParam();
    const std::int32_t width = 200, height = 4;
    toolkit::Bitmap saved = makeBitmap(width, height, from, 0, 99);
    const std::string path = pathFor("converted");
    ASSERT_EQ(toolkit::saveBitmap(module(), path.c_str(), saved, to, formatOf(storage)), STATUS_OK);
    // Whatever the bitmap's depth, the header describes the file written.
    ImageFileInfo info{};
    ASSERT_EQ(toolkit::probeFile(module(), path.c_str(), &info), STATUS_OK);
    EXPECT_EQ(info.bitsPerPixel, to);

    toolkit::Bitmap loaded;
    // No perspective is passed here; pictureRow makes the comparison independent of the one
    // loadBitmap picks.
    ASSERT_EQ(toolkit::loadBitmap(module(), path.c_str(), loaded), STATUS_OK);
    ASSERT_EQ(loaded.channels(), to / 8);
    for (std::int32_t y = 0; y < height; ++y) {
        Bytes want(static_cast<std::size_t>(width) * (to / 8));
        // The expected row is the saved one converted directly, not the original pixels, because
        // going to grey loses colour: red 255, 0, 0 becomes 77. From 24 to 32 bits, want holds 200
        // x 4 = 800 bytes with each fourth byte 255.
        toolkit::convertRow(pictureRow(saved, y).data(), from / 8, want.data(), to / 8, width);
        ASSERT_TRUE(pictureRow(loaded, y) == want) << "picture row " << y;
    }
    EXPECT_NOTHING_LEFT();
}

} // namespace
