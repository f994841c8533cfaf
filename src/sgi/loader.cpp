// fltLoad: reads an SGI file of either storage kind and hands the picture to
// the host one interleaved row at a time, top row first, each row tagged
// with its bottom-up number. Only one row of the image is held at a time
// (plus, for run-length files, the start and length tables).
//
// Buffers, all from the host allocator, in the order they are taken
// (s = bytes per sample, 1 or 2):
//
//   row buffer          width x channels      the row handed to the host
//   channel-row buffer  2 x width x s         one channel's row; for one-byte
//                                             samples two channel rows of
//                                             width bytes (below)
//   start table         4 x height x channels run-length files only
//   length table        4 x height x channels run-length files only
//   compressed row      (2 x width + 2) x s   run-length files only: one
//                                             stored row with room for the
//                                             terminating zero some writers
//                                             append
//
// They are released in the order row buffer, channel-row buffer, compressed
// row, start table, length table, and the file is closed last: the guards
// below are declared in the reverse of that order.
//
// One-byte samples are gathered planar and interleaved once per row. Each
// channel is read or decoded into its own area of width bytes: the two
// halves of the channel-row buffer (A0, A1) and the top of the row buffer
// (R2, from byte 2 x width), which the interleaving pass overwrites only
// after it has read it:
//
//   1 channel    row y into A(y mod 2), then copied into the row
//   3 channels   0 -> R2, 1 -> A0, 2 -> A1; one pass interleaves R2, A0, A1
//   4 channels   0 -> A0, 1 -> A1, paired into R2 (width x 2 bytes);
//                2 -> A0, 3 -> A1; one pass interleaves the pairs, A0, A1
//
// A run-length row may expand to fewer than width samples. Its missing
// samples are those of the channel row decoded just before it (the previous
// channel, or the last channel of the row above), which is what a single
// channel row shared by every decode would hold; the areas above are chosen
// so that this previous area is still intact. The channel-row buffer starts
// zeroed, so a short first row takes zeros. Two-byte samples keep the
// single shared channel row and put each channel in place on its own. The
// interleaving kernels, and the overlap they allow, are in planes.h.
#include <cstring>

#include "cpu.h"
#include "filter.h"
#include "header.h"
#include "host_guards.h"
#include "format_limits.h"
#include "planes.h"
#include "sgi_host_kernel.h"
#include "rle_decode.h"

namespace sgi {

namespace {

// Sizes come from signed 16-bit header fields that have been checked to be
// non-negative, and there are at most four channels of at most two bytes a
// sample, so every buffer size below fits in 32 bits with room to spare.
constexpr std::uint32_t kMaxSize = kMaxDimension;
static_assert(4 * kMaxSize * kMaxChannels <= 0xFFFFFFFFu / 2, "table sizes fit in 32 bits");
static_assert((2 * kMaxSize + 2) * 2 <= 0xFFFFFFFFu / 2, "row sizes fit in 32 bits");

// Every run-length entry must name bytes the seek can reach and fit the
// compressed-row buffer.
bool rleTablesFit(Bytes starts, Bytes lengths, std::uint32_t capacity) {
    for (std::size_t at = 0; at < starts.size(); at += 4) {
        const std::uint64_t start = loadBe32(starts, at);
        const std::uint32_t length = loadBe32(lengths, at);
        if (length > capacity || start + length > kMaxOffset) return false;
    }
    return true;
}

bool readFully(const HostFile &file, std::uint8_t *buffer, std::uint32_t count) {
    return hostFileRead(file.get(), buffer, count) == static_cast<std::int32_t>(count);
}

// A seek that fails would leave the next read wherever the file stood, so
// it fails the read (every offset passed has been checked to be nameable).
bool seekTo(const HostFile &file, std::uint64_t offset) {
    return hostFileSeek(file.get(), static_cast<std::int32_t>(offset), HOST_SEEK_SET) >= 0;
}

} // namespace

std::int32_t load(FilterLoadArgs *args) {
    BitmapDesc *bitmap = args->bitmap;

    // The descriptor as it arrives fixes the channel count; the file must
    // then agree with it (below).
    const std::int32_t arrivingWidth = bitmap->width;
    const std::int32_t arrivingHeight = bitmap->height;
    const std::int32_t arrivingBitsPerPixel = bitmap->bitsPerPixel;
    const std::int32_t channels = arrivingBitsPerPixel / 8;
    switch (arrivingBitsPerPixel) {
    case 8: bitmap->palette = hostDefaultPalette(8); break;
    case 24:
    case 32: break;
    default: return STATUS_BAD_BITS_PER_PIXEL;
    }
    if (args->fileName == nullptr) return STATUS_NO_FILE_NAME;

    HostFile file(hostFileOpen(args->fileName, HOST_O_BINARY, HOST_S_IREAD));
    if (!file.isOpen()) return STATUS_OPEN_FAILED;

    std::uint8_t header[kHeaderSize];
    if (!readFully(file, header, kHeaderSize)) return STATUS_READ_FAILED;
    if (validateSgiHeader(header) != STATUS_OK) return STATUS_NOT_THIS_FORMAT;

    // Refusals, all before the descriptor is touched and before anything is
    // allocated: negative sizes; a descriptor that does not describe this
    // file (its values would size the reads); planes the seek cannot reach.
    const SgiImage image = readSgiImage(header);
    if (image.width < 0 || image.height < 0) return STATUS_NOT_THIS_FORMAT;
    if (image.width != arrivingWidth || image.height != arrivingHeight ||
        image.bitsPerPixel() != arrivingBitsPerPixel)
        return STATUS_NOT_THIS_FORMAT;

    const std::uint32_t width = static_cast<std::uint32_t>(image.width);
    const std::uint32_t height = static_cast<std::uint32_t>(image.height);
    const std::uint32_t sample = static_cast<std::uint32_t>(image.bytesPerChannel);
    const std::uint32_t verbatimRowBytes = width * sample;
    const std::uint64_t planeBytes = std::uint64_t{width} * height * sample;
    if (!image.rle && kHeaderSize + channels * planeBytes > kMaxOffset)
        return STATUS_NOT_THIS_FORMAT;

    bitmap->width = image.width;
    bitmap->height = image.height;
    bitmap->bitsPerPixel = image.bitsPerPixel();
    bitmap->colorOrder = COLOR_ORDER_RGB;
    bitmap->viewPerspective = ROWS_BOTTOM_UP;
    bitmap->sizeBytes = bitmapSizeBytes(image.width, image.bitsPerPixel(), image.height);

    const std::uint32_t rowBytes = width * static_cast<std::uint32_t>(channels);
    const std::uint32_t channelRowBytes = 2 * width * sample;
    const std::uint32_t tableBytes = 4 * height * static_cast<std::uint32_t>(channels);
    const std::uint32_t compressedBytes = (2 * width + 2) * sample;

    // Declared in the reverse of their release order; see the top of the file.
    HostBlock lengthTable, startTable, compressed, channelRow, row;

    row = HostBlock(rowBytes);
    if (!row) return STATUS_OUT_OF_MEMORY;
    channelRow = HostBlock(channelRowBytes);
    if (!channelRow) return STATUS_OUT_OF_MEMORY;

    if (image.rle) {
        startTable = HostBlock(tableBytes);
        if (!startTable) return STATUS_OUT_OF_MEMORY;
        lengthTable = HostBlock(tableBytes);
        if (!lengthTable) return STATUS_OUT_OF_MEMORY;
        // Both tables follow the header directly, where the file now stands.
        if (!readFully(file, startTable.get(), tableBytes)) return STATUS_READ_FAILED;
        if (!readFully(file, lengthTable.get(), tableBytes)) return STATUS_READ_FAILED;
        if (!rleTablesFit(Bytes(startTable.get(), tableBytes), Bytes(lengthTable.get(), tableBytes),
                          compressedBytes))
            return STATUS_NOT_THIS_FORMAT;
        compressed = HostBlock(compressedBytes);
        if (!compressed) return STATUS_OUT_OF_MEMORY;
    }

    // See the top of the file: the channel row starts zeroed, so that a
    // short first row delivers zeros rather than whatever the heap held.
    std::memset(channelRow.get(), 0, channelRowBytes);

    // Reads channel c of row y: verbatim into `target`, run-length decoded
    // into the shared channel row (two-byte samples) or into `target`'s width
    // samples, the rest of them taken from `previous`.
    const MutableBytes channelRowSpan(channelRow.get(), channelRowBytes);
    auto fetch = [&](std::int32_t c, std::int32_t y, std::uint8_t *target,
                     const std::uint8_t *previous) {
        if (image.rle) {
            const std::size_t at = 4 * (static_cast<std::size_t>(c) * height + y);
            const std::uint32_t start = loadBe32(Bytes(startTable.get(), tableBytes), at);
            const std::uint32_t length = loadBe32(Bytes(lengthTable.get(), tableBytes), at);
            if (!seekTo(file, start)) return false;
            if (!readFully(file, compressed.get(), length)) return false;
            if (sample == 2) {
                decodeRleRow16(Bytes(compressed.get(), length), channelRowSpan);
            } else {
                const std::size_t kept = decodeRleRowInto(Bytes(compressed.get(), length),
                                                          MutableBytes(target, width),
                                                          channelRowBytes);
                if (kept < width) std::memcpy(target + kept, previous + kept, width - kept);
            }
        } else {
            const std::uint64_t offset = kHeaderSize + c * planeBytes +
                                         std::uint64_t{static_cast<std::uint32_t>(y)} *
                                             verbatimRowBytes;
            if (!seekTo(file, offset)) return false;
            if (!readFully(file, target, verbatimRowBytes)) return false;
        }
        return true;
    };

    const Interleave16 interleave16Row = pickInterleave16(channels);
    const Interleave3 interleave3Planes = pickInterleave3(hasSsse3());
    std::uint8_t *const a0 = channelRow.get();
    std::uint8_t *const a1 = a0 + width;
    std::uint8_t *const r2 = channels >= 3 ? row.get() + 2 * width : nullptr; // R2: 3 and 4 channels

    for (std::int32_t y = image.height - 1; y >= 0; --y) {
        if (sample == 2) {
            for (std::int32_t c = 0; c < channels; ++c) {
                if (!fetch(c, y, channelRow.get(), nullptr)) return STATUS_READ_FAILED;
                interleave16Row(row.get(), channelRow.get(), c, image.width);
            }
        } else if (channels == 1 && !image.rle) {
            // One channel of one-byte samples is its own interleaved row.
            if (!fetch(0, y, row.get(), nullptr)) return STATUS_READ_FAILED;
        } else if (channels == 1) {
            std::uint8_t *const area = (y & 1) ? a1 : a0;
            if (!fetch(0, y, area, (y & 1) ? a0 : a1)) return STATUS_READ_FAILED;
            std::memcpy(row.get(), area, width);
        } else if (channels == 3) {
            if (!fetch(0, y, r2, a1) || !fetch(1, y, a0, r2) || !fetch(2, y, a1, a0))
                return STATUS_READ_FAILED;
            interleave3Planes(row.get(), r2, a0, a1, width);
        } else {
            if (!fetch(0, y, a0, a1) || !fetch(1, y, a1, a0)) return STATUS_READ_FAILED;
            pairPlanes(r2, a0, a1, width);
            if (!fetch(2, y, a0, a1) || !fetch(3, y, a1, a0)) return STATUS_READ_FAILED;
            interleave4Planes(row.get(), r2, a0, a1, width);
        }

        const std::int32_t flags = ROW_FLAGS_ALWAYS | (y == image.height - 1 ? ROW_FLAG_FIRST : 0) |
                                   (y == 0 ? ROW_FLAG_LAST : 0);
        const std::int32_t result = args->rowCallback(args->userData, bitmap, row.get(), flags, y,
                                                      1, args->callbackParam);
        if (result != STATUS_OK) return result;
    }
    return STATUS_OK;
}

} // namespace sgi
