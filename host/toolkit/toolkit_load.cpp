#include "toolkit.h"

#include "callback_guard.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace toolkit {

namespace {

// What the module's RowCallback finds through userData.
struct LoadContext {
    const RowSink &sink;
    std::exception_ptr pending;
};

// The module's RowCallback. The row count is always 1.
std::int32_t SGI_CALL forwardRow(void *userData, BitmapDesc *, const std::uint8_t *row,
                                 std::int32_t flags, std::int32_t rowNumber, std::int32_t,
                                 void *) {
    auto &context = *static_cast<LoadContext *>(userData);
    return guardedCallback(context.pending, 0,
                           [&] { return context.sink(row, rowNumber, flags); });
}

} // namespace

std::int32_t loadRows(const FilterModule &module, const char *path, BitmapDesc &desc,
                      const RowSink &sink) {
    LoadContext context{sink, nullptr};
    FilterLoadArgs args{};
    args.fileName = path;
    args.bitmap = &desc;
    args.rowCallback = forwardRow;
    args.callbackParam = nullptr;
    args.userData = &context;
    const std::int32_t status = module.load(&args);
    rethrowPending(context.pending);
    return status;
}

std::int32_t loadBitmap(const FilterModule &module, const char *path, Bitmap &out,
                        std::int32_t viewPerspective) {
    ImageFileInfo info{};
    std::int32_t status = probeFile(module, path, &info);
    if (status != STATUS_OK) return status;
    // Only these depths load; refusing others here keeps an absurd header
    // from sizing the bitmap.
    if (info.bitsPerPixel != 8 && info.bitsPerPixel != 24 && info.bitsPerPixel != 32)
        return STATUS_BAD_BITS_PER_PIXEL;

    // The pixels must fit this process; a header may claim up to 4 GiB.
    const std::uint64_t bytes = static_cast<std::uint64_t>(std::max(info.width, 0)) *
                                static_cast<std::uint64_t>(std::max(info.height, 0)) *
                                static_cast<std::uint64_t>(info.bitsPerPixel / 8);
    if (bytes > std::vector<std::uint8_t>().max_size()) return STATUS_OUT_OF_MEMORY;
    try {
        out = Bitmap::make(info.width, info.height, info.bitsPerPixel, viewPerspective);
    } catch (const std::bad_alloc &) {
        return STATUS_OUT_OF_MEMORY;
    }
    const std::size_t stride = out.stride();
    const std::int32_t height = info.height;
    status = loadRows(module, path, out.desc,
                      [&](const std::uint8_t *row, std::int32_t rowNumber, std::int32_t) {
                          // The module numbers rows as the descriptor now says
                          // (bottom-up); the bitmap keeps its own order.
                          if (rowNumber < 0 || rowNumber >= height) return 0;
                          std::int32_t fromTop = out.desc.viewPerspective == ROWS_BOTTOM_UP
                                                     ? height - 1 - rowNumber
                                                     : rowNumber;
                          std::int32_t target = viewPerspective == ROWS_BOTTOM_UP
                                                    ? height - 1 - fromTop
                                                    : fromTop;
                          if (stride != 0) std::memcpy(out.row(target), row, stride);
                          return 1;
                      });
    out.desc.viewPerspective = viewPerspective;
    return status;
}

} // namespace toolkit
