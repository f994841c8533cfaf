// toolkit::saveRows: a picture that exists only as rows handed out on
// request saves as the same picture held in a bitmap does, in either row
// numbering and at any depth; a source that fails or throws stops the save
// with nothing left behind.
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support.h"

using namespace testing_support;

namespace {

// A picture of the given depth with rows that differ, bottom row first.
toolkit::Bitmap picture(std::int32_t width, std::int32_t height, std::int32_t bits) {
    toolkit::Bitmap b = toolkit::Bitmap::make(width, height, bits, ROWS_BOTTOM_UP);
    for (std::size_t i = 0; i < b.pixels.size(); ++i)
        b.pixels[i] = static_cast<std::uint8_t>((i / 5) % 7 == 0 ? i * 31 : i / 9);
    return b;
}

// The bitmap's rows as a source numbered as `viewPerspective` says; the
// rows asked for are recorded.
toolkit::RowSource sourceOf(const toolkit::Bitmap &b, std::int32_t viewPerspective,
                            std::vector<std::int32_t> *asked) {
    return [&b, viewPerspective, asked](std::int32_t rowNumber, std::uint8_t *row) {
        asked->push_back(rowNumber);
        const std::int32_t fromTop = viewPerspective == ROWS_BOTTOM_UP ? b.desc.height - 1 - rowNumber : rowNumber;
        std::memcpy(row, b.row(b.rowFromTop(fromTop)), b.stride());
        return true;
    };
}

Bytes loadedPixels(const std::string &path) {
    toolkit::Bitmap loaded;
    EXPECT_EQ(toolkit::loadBitmap(module(), path.c_str(), loaded), STATUS_OK);
    return loaded.pixels;
}

TEST(SaveRows, SavesWhatSaveBitmapSavesInEitherRowOrderAndAtEveryDepth) {
    for (std::int32_t from : {8, 24, 32})
        for (std::int32_t to : {8, 24, 32})
            for (std::int32_t format : {SGI_VERBATIM_FORMAT_ID, SGI_RLE_FORMAT_ID})
                for (std::int32_t perspective : {std::int32_t{ROWS_BOTTOM_UP}, std::int32_t{0}}) {
                    SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to) + " bits, format " +
                                 std::to_string(format) + ", view perspective " + std::to_string(perspective));
                    hostTestReset();
                    toolkit::Bitmap b = picture(37, 6, from);
                    const std::string want = tempPath("bitmap.sgi"), got = tempPath("rows.sgi");
                    ASSERT_EQ(toolkit::saveBitmap(module(), want.c_str(), b, to, format), STATUS_OK);
                    BitmapDesc desc = b.desc;
                    desc.viewPerspective = perspective;
                    std::vector<std::int32_t> asked;
                    ASSERT_EQ(toolkit::saveRows(module(), got.c_str(), desc, to, format, sourceOf(b, perspective, &asked)),
                              STATUS_OK);
                    // Rows 0 to height - 1 once for each channel written.
                    ASSERT_EQ(asked.size(), static_cast<std::size_t>(6 * (to / 8)));
                    for (std::size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i], static_cast<std::int32_t>(i % 6));
                    if (perspective == ROWS_BOTTOM_UP || format == SGI_VERBATIM_FORMAT_ID)
                        EXPECT_EQ(readFile(got), readFile(want)); // the same rows in the same places
                    else
                        EXPECT_EQ(loadedPixels(got), loadedPixels(want)); // packets in another order
                    EXPECT_NOTHING_LEFT();
                }
}

TEST(SaveRows, ASourceThatFailsEndsTheSaveWithZeroAndLeavesNothing) {
    for (int failOn : {1, 4}) {
        SCOPED_TRACE(failOn);
        hostTestReset();
        toolkit::Bitmap b = picture(20, 5, 24);
        const std::string path = tempPath("failing-source.sgi");
        int calls = 0;
        EXPECT_EQ(toolkit::saveRows(module(), path.c_str(), b.desc, 24, SGI_RLE_FORMAT_ID,
                                    [&](std::int32_t rowNumber, std::uint8_t *row) {
                                        if (++calls == failOn) return false;
                                        std::memcpy(row, b.row(rowNumber), b.stride());
                                        return true;
                                    }),
                  0);
        EXPECT_EQ(calls, failOn) << "no row is asked for after the failure";
        EXPECT_NOTHING_LEFT();
    }
}

TEST(SaveRows, ASourceThatThrowsStopsTheSaveAndTheExceptionReachesTheCaller) {
    hostTestReset();
    toolkit::Bitmap b = picture(20, 5, 32);
    const std::string path = tempPath("throwing-source.sgi");
    // At another depth, so that the conversion's own row is in use too.
    EXPECT_THROW(toolkit::saveRows(module(), path.c_str(), b.desc, 8, SGI_VERBATIM_FORMAT_ID,
                                   [&](std::int32_t rowNumber, std::uint8_t *) -> bool {
                                       if (rowNumber == 2) throw std::runtime_error("source");
                                       return true;
                                   }),
                 std::runtime_error);
    EXPECT_NOTHING_LEFT();
}

#ifndef _WIN32
// /dev/full takes the module's open and refuses every write. The kernel
// holds small writes back, so that an 8-bit verbatim save (no reservation,
// no seek back) sends its bytes only when the module closes the file: the
// save must fail there as a short write would, with the system's reason.
TEST(SaveRows, BytesThatNeverReachTheFileFailTheSave) {
    for (std::int32_t format : {SGI_VERBATIM_FORMAT_ID, SGI_RLE_FORMAT_ID}) {
        SCOPED_TRACE(format);
        hostTestReset();
        toolkit::Bitmap b = picture(4, 2, 8);
        errno = 0;
        EXPECT_EQ(toolkit::saveBitmap(module(), "/dev/full", b, 8, format), STATUS_WRITE_FAILED);
        EXPECT_EQ(errno, ENOSPC);
        EXPECT_NOTHING_LEFT();
    }
}
#endif

} // namespace
