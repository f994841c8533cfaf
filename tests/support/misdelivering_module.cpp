// A filter module that breaks the row contract, for the tool tests to load
// with `sgitool --module`: it probes every file as a 3 x 2 RGB run-length
// picture, and fltLoad delivers the rows wrongly. For a file whose name
// holds "short" it delivers the top row alone and reports success; for any
// other, the bottom row first. It saves nothing.
#include <cstdint>
#include <cstring>

#include "sgi_filter.h"

#ifdef _WIN32
#define MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

constexpr std::int32_t kWidth = 3, kHeight = 2, kChannels = 3;

} // namespace

MODULE_EXPORT int32_t SGI_CALL fltInfo(FilterInfoArgs *args) {
    ImageFileInfo &info = *args->info;
    info.format = SGI_RLE_FORMAT_ID;
    info.width = kWidth;
    info.height = kHeight;
    info.bitsPerPixel = 8 * kChannels;
    info.sizeBytes = kHeight * ((kWidth * kChannels + 3) & ~3);
    std::strcpy(info.compression, "Run Length");
    info.viewPerspective = ROWS_BOTTOM_UP;
    info.colorOrder = COLOR_ORDER_RGB;
    return STATUS_OK;
}

MODULE_EXPORT int32_t SGI_CALL fltLoad(FilterLoadArgs *args) {
    const std::uint8_t row[kWidth * kChannels] = {};
    const bool topRowOnly = std::strstr(args->fileName, "short") != nullptr;
    // Row numbers count from the bottom, and the top row (kHeight - 1) is
    // due first: row 0 first is out of order.
    for (std::int32_t n = 0; n < (topRowOnly ? 1 : kHeight); ++n) {
        const std::int32_t rowNumber = topRowOnly ? kHeight - 1 : n;
        const std::int32_t result = args->rowCallback(args->userData, args->bitmap, row, ROW_FLAGS_ALWAYS,
                                                      rowNumber, 1, args->callbackParam);
        if (result != 1) return result;
    }
    return STATUS_OK;
}

MODULE_EXPORT int32_t SGI_CALL fltSave(FilterSaveArgs *) { return STATUS_NOT_THIS_FORMAT; }
