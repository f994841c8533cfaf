// fltLoad: reads an SGI file of either storage kind and hands the picture to
// the host one interleaved row at a time, top row first, each row tagged
// with its bottom-up number. Only one row of the image is held at a time
// (plus, for run-length files, the start and length tables).
//
// Buffers, all from the host allocator, in the order they are taken
// (s = bytes per sample, 1 or 2):
//
//   row buffer          width x channels      the row handed to the host
//   channel-row buffer  2 x width x s         one channel's row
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
#include <cstring>

#include "filter.h"
#include "header.h"
#include "host_guards.h"
#include "host_kernel.h"
#include "rle_decode.h"

namespace sgi {

namespace {

// The host's seek takes a signed 32-bit offset: every byte the loader reads
// must lie at an offset it can name.
constexpr std::uint64_t kMaxOffset = 0x7FFFFFFF;

// Sizes come from signed 16-bit header fields that have been checked to be
// non-negative, and there are at most four channels of at most two bytes a
// sample, so every buffer size below fits in 32 bits with room to spare.
constexpr std::uint32_t kMaxSize = 32767;
constexpr std::uint32_t kMaxChannels = 4;
static_assert(4 * kMaxSize * kMaxChannels <= 0xFFFFFFFFu / 2, "table sizes fit in 32 bits");
static_assert((2 * kMaxSize + 2) * 2 <= 0xFFFFFFFFu / 2, "row sizes fit in 32 bits");

// Puts one channel row into its place in the interleaved row: sample x of
// channel c goes to byte x * channels + c. Two-byte samples are big-endian
// and are brought to one byte as (v + 128) / 257, the nearest 8-bit value.
using Interleave = void (*)(std::uint8_t *row, const std::uint8_t *channelRow, std::int32_t c,
                            std::int32_t width);

template <int Channels>
void interleave8(std::uint8_t *row, const std::uint8_t *channelRow, std::int32_t c,
                 std::int32_t width) {
    if constexpr (Channels == 1) {
        std::memcpy(row, channelRow, static_cast<std::size_t>(width));
    } else {
        std::uint8_t *out = row + c;
        for (std::int32_t x = 0; x < width; ++x) out[x * Channels] = channelRow[x];
    }
}

template <int Channels>
void interleave16(std::uint8_t *row, const std::uint8_t *channelRow, std::int32_t c,
                  std::int32_t width) {
    std::uint8_t *out = row + c;
    for (std::int32_t x = 0; x < width; ++x) {
        const std::uint32_t v = std::uint32_t{channelRow[2 * x]} << 8 | channelRow[2 * x + 1];
        out[x * Channels] = static_cast<std::uint8_t>((v + 128) / 257);
    }
}

Interleave pickInterleave(std::int32_t channels, int bytesPerSample) {
    const bool wide = bytesPerSample == 2;
    switch (channels) {
    case 1: return wide ? interleave16<1> : interleave8<1>;
    case 3: return wide ? interleave16<3> : interleave8<3>;
    default: return wide ? interleave16<4> : interleave8<4>;
    }
}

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

    const Interleave interleave = pickInterleave(channels, image.bytesPerChannel);
    const auto decode = sample == 2 ? decodeRleRow16 : decodeRleRow;
    const MutableBytes channelRowSpan(channelRow.get(), channelRowBytes);
    // One channel of one-byte samples is its own interleaved row.
    const bool readIntoRow = !image.rle && channels == 1 && sample == 1;

    for (std::int32_t y = image.height - 1; y >= 0; --y) {
        for (std::int32_t c = 0; c < channels; ++c) {
            if (image.rle) {
                const std::size_t at = 4 * (static_cast<std::size_t>(c) * height + y);
                const std::uint32_t start = loadBe32(Bytes(startTable.get(), tableBytes), at);
                const std::uint32_t length = loadBe32(Bytes(lengthTable.get(), tableBytes), at);
                hostFileSeek(file.get(), static_cast<std::int32_t>(start), HOST_SEEK_SET);
                if (!readFully(file, compressed.get(), length)) return STATUS_READ_FAILED;
                decode(Bytes(compressed.get(), length), channelRowSpan);
            } else {
                const std::uint64_t offset = kHeaderSize + c * planeBytes +
                                             std::uint64_t{static_cast<std::uint32_t>(y)} *
                                                 verbatimRowBytes;
                hostFileSeek(file.get(), static_cast<std::int32_t>(offset), HOST_SEEK_SET);
                std::uint8_t *target = readIntoRow ? row.get() : channelRow.get();
                if (!readFully(file, target, verbatimRowBytes)) return STATUS_READ_FAILED;
            }
            if (!readIntoRow) interleave(row.get(), channelRow.get(), c, image.width);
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
