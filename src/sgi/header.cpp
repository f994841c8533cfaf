/*
 * Judges raw header bytes and turns them into image values. readSgiImage checks nothing itself, so
 * validateSgiHeader must have accepted the same bytes first.
 */
#include "header.h"

#include "sgi_filter.h"

namespace sgi {

std::int32_t validateSgiHeader(Bytes header) {
    // Must come first: the span's indexing is unchecked, and this keeps every later read in range.
    if (header.size() < kHeaderSize) return STATUS_NOT_THIS_FORMAT;
    if (loadBe16(header, kOffMagic) != kMagic) return STATUS_NOT_THIS_FORMAT;
    std::uint8_t storage = header[kOffStorage];
    if (storage != kStorageVerbatim && storage != kStorageRle) return STATUS_BAD_STORAGE;
    std::uint8_t bpc = header[kOffBytesPerChannel];
    if (bpc != 1 && bpc != 2) return STATUS_NOT_THIS_FORMAT;
    std::uint16_t dimension = loadBe16(header, kOffDimension);
    if (dimension < 1 || dimension > 3) return STATUS_NOT_THIS_FORMAT;
    if (header[kOffColorMap] > 3) return STATUS_NOT_THIS_FORMAT;
    return STATUS_OK;
}

SgiImage readSgiImage(Bytes header) {
    // Bytes FF FF give -1, not 65535, so callers must refuse negative sizes, as load does.
    auto s16 = [&](std::size_t at) {
        return static_cast<std::int32_t>(static_cast<std::int16_t>(loadBe16(header, at)));
    };
    return SgiImage{
        .rle = header[kOffStorage] == kStorageRle,
        .bytesPerChannel = header[kOffBytesPerChannel],
        .width = s16(kOffXSize),
        .height = s16(kOffYSize),
        .channels = s16(kOffZSize),
    };
}

std::int32_t bitmapSizeBytes(std::int32_t width, std::int32_t bitsPerPixel,
                             std::int32_t height) {
    // Unsigned, because signed overflow would be undefined.
    std::uint32_t bits = static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(bitsPerPixel) + 31u;
    // Width 5 at 24 bits: 151 >> 3 is 18, masked to 16.
    std::uint32_t line = (bits >> 3) & ~3u;
    return static_cast<std::int32_t>(line * static_cast<std::uint32_t>(height));
}

} // namespace sgi
