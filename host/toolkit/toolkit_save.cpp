#include "toolkit.h"

#include "callback_guard.h"
#include "sgi_host_test.h"

#include <cerrno>
#include <cstring>

namespace toolkit {

namespace {

// One save's conversion: the source it asks, the row the source fills (at
// the source's depth, when that is not the depth written) and the row it
// converts into. saveRows owns it; SavePrepare finds it through
// hostSaveValue1 and hands it to the module as the save handle.
struct SaveConversion {
    const BitmapDesc *desc = nullptr;
    const RowSource *source = nullptr;
    int channels = 0;
    std::vector<std::uint8_t> sourceRow; // empty when the depths agree
    std::vector<std::uint8_t> row;
    std::exception_ptr pending; // thrown on when fltSave has returned
};

bool knownChannels(int channels) { return channels == 1 || channels == 3 || channels == 4; }

std::size_t rowBytes(std::int32_t width, int channels) {
    return static_cast<std::size_t>(width > 0 ? width : 0) * static_cast<std::size_t>(channels);
}

std::int32_t SGI_CALL prepareConversion(BitmapDesc *, void **saveHandle,
                                        std::int32_t requestedBitsPerPixel, std::uint32_t *,
                                        std::uint8_t **rowData, std::int32_t,
                                        void *hostSaveValue1, void *, void **) {
    auto *conversion = static_cast<SaveConversion *>(hostSaveValue1);
    return guardedCallback(conversion->pending, 0, [&]() -> std::int32_t {
        const int channels = requestedBitsPerPixel / 8;
        const int sourceChannels = conversion->desc->bitsPerPixel / 8;
        if (requestedBitsPerPixel % 8 != 0 || !knownChannels(channels) ||
            conversion->desc->bitsPerPixel % 8 != 0 || !knownChannels(sourceChannels))
            return 0;
        const std::int32_t width = conversion->desc->width;
        conversion->channels = channels;
        // One byte more than a row, so that an empty row still has a buffer.
        conversion->row.assign(rowBytes(width, channels) + 1, 0);
        if (sourceChannels != channels) conversion->sourceRow.assign(rowBytes(width, sourceChannels) + 1, 0);
        *saveHandle = conversion;
        *rowData = conversion->row.data();
        return 1;
    });
}

std::int32_t SGI_CALL getConvertedRow(BitmapDesc *, void *saveHandle, std::uint8_t *rowData,
                                      std::int32_t rowNumber, std::int32_t, std::uint32_t,
                                      void *, void *, void *) {
    auto *conversion = static_cast<SaveConversion *>(saveHandle);
    return guardedCallback(conversion->pending, 0, [&]() -> std::int32_t {
        const BitmapDesc &desc = *conversion->desc;
        if (rowNumber < 0 || rowNumber >= desc.height) return 0;
        // Row numbers are the source's own; the module places them by its
        // view perspective.
        if (conversion->sourceRow.empty()) return (*conversion->source)(rowNumber, rowData) ? 1 : 0;
        if (!(*conversion->source)(rowNumber, conversion->sourceRow.data())) return 0;
        convertRow(conversion->sourceRow.data(), desc.bitsPerPixel / 8, rowData, conversion->channels,
                   desc.width);
        return 1;
    });
}

// Cannot throw: it only lets the rows go.
std::int32_t SGI_CALL releaseConversion(BitmapDesc *, void **saveHandle, std::uint32_t *,
                                        std::uint8_t **rowData, void **) {
    if (auto *conversion = static_cast<SaveConversion *>(*saveHandle)) {
        std::vector<std::uint8_t>().swap(conversion->row);
        std::vector<std::uint8_t>().swap(conversion->sourceRow);
    }
    *saveHandle = nullptr;
    *rowData = nullptr;
    return 1;
}

inline std::uint8_t luma(const std::uint8_t *rgb) {
    return static_cast<std::uint8_t>((77 * rgb[0] + 150 * rgb[1] + 29 * rgb[2] + 128) >> 8);
}

} // namespace

std::int32_t saveRows(const FilterModule &module, const char *path, const BitmapDesc &desc,
                      std::int32_t requestedBitsPerPixel, std::int32_t format,
                      const RowSource &source) {
    BitmapDesc seen = desc; // the module's copy; it may write to it
    SaveConversion conversion;
    conversion.desc = &seen;
    conversion.source = &source;
    alignas(4) FilterSaveArgs args{}; // hostSaveWord is used by address
    args.fileName = path;
    args.bitmap = &seen;
    args.requestedBitsPerPixel = requestedBitsPerPixel;
    args.format = format;
    args.hostSaveValue1 = &conversion;
    args.prepare = prepareConversion;
    args.release = releaseConversion;
    args.getRows = getConvertedRow;
    hostFileFlushError(); // nothing of an earlier close is this save's
    std::int32_t status = module.save(&args);
    // The kernel writes what it held back when the module closes the file;
    // bytes that did not reach the file fail the save, as a short write
    // would have, with the system's reason in errno.
    if (const std::int32_t lost = hostFileFlushError(); lost != 0 && status == STATUS_OK) {
        errno = lost;
        status = STATUS_WRITE_FAILED;
    }
    rethrowPending(conversion.pending);
    return status;
}

std::int32_t saveBitmap(const FilterModule &module, const char *path, Bitmap &bitmap,
                        std::int32_t requestedBitsPerPixel, std::int32_t format) {
    const std::size_t stride = bitmap.stride();
    return saveRows(module, path, bitmap.desc, requestedBitsPerPixel, format,
                    [&](std::int32_t rowNumber, std::uint8_t *row) {
                        if (stride != 0) std::memcpy(row, bitmap.row(rowNumber), stride);
                        return true;
                    });
}

void convertRow(const std::uint8_t *src, int srcChannels, std::uint8_t *dst, int dstChannels,
                std::int32_t width) {
    if (width <= 0) return;
    const std::size_t pixels = static_cast<std::size_t>(width);
    if (srcChannels == dstChannels) {
        std::memcpy(dst, src, pixels * static_cast<std::size_t>(srcChannels));
        return;
    }
    for (std::size_t x = 0; x < pixels; ++x, src += srcChannels, dst += dstChannels) {
        if (dstChannels == 1) {
            dst[0] = luma(src);
            continue;
        }
        if (srcChannels == 1) {
            dst[0] = dst[1] = dst[2] = src[0];
        } else {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
        if (dstChannels == 4) dst[3] = srcChannels == 4 ? src[3] : 255;
    }
}

} // namespace toolkit
