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
// single shared channel row and put each channel in place on its own.
#include <cstring>

#include <emmintrin.h>

#include "filter.h"
#include "header.h"
#include "host_guards.h"
#include "sgi_host_kernel.h"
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

// Puts one channel row of two-byte samples into its place in the
// interleaved row: sample x of channel c goes to byte x * channels + c.
// Samples are big-endian and are brought to one byte as (v + 128) / 257, the
// nearest 8-bit value.
using Interleave = void (*)(std::uint8_t *row, const std::uint8_t *channelRow, std::int32_t c,
                            std::int32_t width);

template <int Channels>
void interleave16(std::uint8_t *row, const std::uint8_t *channelRow, std::int32_t c,
                  std::int32_t width) {
    std::uint8_t *out = row + c;
    for (std::int32_t x = 0; x < width; ++x) {
        const std::uint32_t v = std::uint32_t{channelRow[2 * x]} << 8 | channelRow[2 * x + 1];
        out[x * Channels] = static_cast<std::uint8_t>((v + 128) / 257);
    }
}

Interleave pickInterleave16(std::int32_t channels) {
    switch (channels) {
    case 1: return interleave16<1>;
    case 3: return interleave16<3>;
    default: return interleave16<4>;
    }
}

// Loads and stores of 16 bytes at any alignment.
__m128i load128(const std::uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

void store128(std::uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// pairs[2x] = a[x], pairs[2x + 1] = b[x].
void pairPlanes(std::uint8_t *pairs, const std::uint8_t *a, const std::uint8_t *b,
                std::uint32_t width) {
    std::uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i va = load128(a + x), vb = load128(b + x);
        store128(pairs + 2 * x, _mm_unpacklo_epi8(va, vb));
        store128(pairs + 2 * x + 16, _mm_unpackhi_epi8(va, vb));
    }
    for (; x < width; ++x) {
        pairs[2 * x] = a[x];
        pairs[2 * x + 1] = b[x];
    }
}

// Four pixels held as 32-bit words (c0, c1, c2, 0) in one register, packed
// into their 12 bytes at the bottom of it: each 64-bit half closes its gap
// (6 bytes), then the upper half moves down next to the lower one.
__m128i packPixels3(__m128i words) {
    const __m128i low3 = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const __m128i next3 = _mm_set_epi32(0x0000FFFF, 0xFF000000, 0x0000FFFF, 0xFF000000);
    const __m128i halves = _mm_or_si128(_mm_and_si128(words, low3),
                                        _mm_and_si128(_mm_srli_epi64(words, 8), next3));
    const __m128i lowHalf = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
    return _mm_or_si128(_mm_and_si128(halves, lowHalf),
                        _mm_srli_si128(_mm_andnot_si128(lowHalf, halves), 2));
}

// row[3x + c] = plane c at x: sixteen pixels (48 bytes, three stores) a
// step, then one at a time. c0 may be row + 2 x width: every step reads its
// samples before it writes, and its writes end at or below the samples later
// steps read (3x + 48 against 2 x width + x + 16, as x + 16 <= width; pixel
// by pixel 3x + 3 against 2 x width + x + 1).
void interleave3Planes(std::uint8_t *row, const std::uint8_t *c0, const std::uint8_t *c1,
                       const std::uint8_t *c2, std::uint32_t width) {
    const __m128i zero = _mm_setzero_si128();
    std::uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i r = load128(c0 + x), g = load128(c1 + x), b = load128(c2 + x);
        const __m128i rgLow = _mm_unpacklo_epi8(r, g), rgHigh = _mm_unpackhi_epi8(r, g);
        const __m128i bLow = _mm_unpacklo_epi8(b, zero), bHigh = _mm_unpackhi_epi8(b, zero);
        const __m128i p0 = packPixels3(_mm_unpacklo_epi16(rgLow, bLow));   // pixels 0-3
        const __m128i p1 = packPixels3(_mm_unpackhi_epi16(rgLow, bLow));   // 4-7
        const __m128i p2 = packPixels3(_mm_unpacklo_epi16(rgHigh, bHigh)); // 8-11
        const __m128i p3 = packPixels3(_mm_unpackhi_epi16(rgHigh, bHigh)); // 12-15
        store128(row + 3 * x, _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
        store128(row + 3 * x + 16, _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
        store128(row + 3 * x + 32, _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
    }
    for (; x < width; ++x) {
        const std::uint8_t r = c0[x], g = c1[x], b = c2[x];
        row[3 * x] = r;
        row[3 * x + 1] = g;
        row[3 * x + 2] = b;
    }
}

// row[4x .. 4x + 3] = pairs[2x], pairs[2x + 1], c2[x], c3[x], sixteen pixels
// a step. pairs may be row + 2 x width: each step reads before it writes,
// and its 64 bytes from 4x end at or below the pairs of the next step
// (2 x width + 2x + 32, as x + 16 <= width); the same holds pixel by pixel.
void interleave4Planes(std::uint8_t *row, const std::uint8_t *pairs, const std::uint8_t *c2,
                       const std::uint8_t *c3, std::uint32_t width) {
    std::uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i p0 = load128(pairs + 2 * x), p1 = load128(pairs + 2 * x + 16);
        const __m128i v2 = load128(c2 + x), v3 = load128(c3 + x);
        const __m128i q0 = _mm_unpacklo_epi8(v2, v3), q1 = _mm_unpackhi_epi8(v2, v3);
        store128(row + 4 * x, _mm_unpacklo_epi16(p0, q0));
        store128(row + 4 * x + 16, _mm_unpackhi_epi16(p0, q0));
        store128(row + 4 * x + 32, _mm_unpacklo_epi16(p1, q1));
        store128(row + 4 * x + 48, _mm_unpackhi_epi16(p1, q1));
    }
    for (; x < width; ++x) {
        const std::uint8_t a = pairs[2 * x], b = pairs[2 * x + 1];
        row[4 * x] = a;
        row[4 * x + 1] = b;
        row[4 * x + 2] = c2[x];
        row[4 * x + 3] = c3[x];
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

    const Interleave interleave16Row = pickInterleave16(channels);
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
