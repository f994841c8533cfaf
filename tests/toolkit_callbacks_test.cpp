// The toolkit's callbacks let no exception through the module: one thrown
// by a row sink or by the save's conversion stops the call, the module
// releases everything, and the exception reaches the toolkit's caller.
#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "support.h"

using namespace testing_support;

namespace {

// The next operator new of at least this many bytes throws std::bad_alloc
// (0: none). The host's memory is not operator new's, so only the toolkit's
// own allocations can be made to fail.
std::atomic<std::size_t> failNewOfAtLeast{0};

} // namespace

// malloc and free are a matching pair; GCC takes the replaced operators
// for the built-in ones and warns.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void *operator new(std::size_t size) {
    const std::size_t armed = failNewOfAtLeast.load();
    if (armed != 0 && size >= armed) {
        failNewOfAtLeast = 0;
        throw std::bad_alloc();
    }
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

std::string savedFile(const char *name, std::int32_t format) {
    hostTestReset();
    toolkit::Bitmap bitmap = toolkit::Bitmap::make(300, 20, 24);
    for (std::size_t i = 0; i < bitmap.pixels.size(); ++i)
        bitmap.pixels[i] = static_cast<std::uint8_t>(i * 7 / 5);
    const std::string path = tempPath(name);
    EXPECT_EQ(toolkit::saveBitmap(module(), path.c_str(), bitmap, 24, format), STATUS_OK);
    return path;
}

TEST(ToolkitCallbacks, ASinkThatThrowsStopsTheLoadAndLeavesNothing) {
    for (std::int32_t format : {SGI_VERBATIM_FORMAT_ID, SGI_RLE_FORMAT_ID}) {
        SCOPED_TRACE(format);
        const std::string path = savedFile("throwing-sink.sgi", format);
        ImageFileInfo info{};
        ASSERT_EQ(toolkit::probeFile(module(), path.c_str(), &info), STATUS_OK);
        BitmapDesc desc{};
        desc.width = info.width;
        desc.height = info.height;
        desc.bitsPerPixel = info.bitsPerPixel;
        int rows = 0;
        EXPECT_THROW(toolkit::loadRows(module(), path.c_str(), desc,
                                       [&](const std::uint8_t *, std::int32_t, std::int32_t) {
                                           if (++rows == 3) throw std::runtime_error("sink");
                                           return 1;
                                       }),
                     std::runtime_error);
        EXPECT_EQ(rows, 3) << "the load stopped at the row that threw";
        EXPECT_NOTHING_LEFT();
    }
}

TEST(ToolkitCallbacks, AConversionThatCannotGetItsRowStopsTheSaveAndLeavesNothing) {
    hostTestReset();
    toolkit::Bitmap bitmap = toolkit::Bitmap::make(5000, 4, 24);
    const std::string path = tempPath("throwing-prepare.sgi");
    // The conversion's row, 5000 x 3 bytes and one more, is the first large
    // allocation of the save.
    failNewOfAtLeast = 5000 * 3;
    EXPECT_THROW(toolkit::saveBitmap(module(), path.c_str(), bitmap, 24, SGI_RLE_FORMAT_ID),
                 std::bad_alloc);
    failNewOfAtLeast = 0;
    EXPECT_FALSE(fileExists(path)) << "the save stopped before the file was made";
    EXPECT_NOTHING_LEFT();
}

TEST(ToolkitCallbacks, LoadBitmapTooLargeForTheProcessIsOutOfMemory) {
    // A bitmap that cannot be had is a status, never an exception.
    const std::string path = savedFile("large.sgi", SGI_RLE_FORMAT_ID);
    toolkit::Bitmap loaded;
    failNewOfAtLeast = 300 * 20 * 3;
    EXPECT_EQ(toolkit::loadBitmap(module(), path.c_str(), loaded), STATUS_OUT_OF_MEMORY);
    failNewOfAtLeast = 0;
    EXPECT_NOTHING_LEFT();
}

} // namespace
