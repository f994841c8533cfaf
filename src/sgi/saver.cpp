// fltSave: writes a host bitmap to an SGI file, verbatim or run-length, at
// 8, 24 or 32 bits per pixel. The module never holds the image: the host
// prepares a conversion to the requested depth, hands out one converted
// row at a time, and releases the conversion at the end. The file is
// written one channel at a time, so each bitmap row is asked for once per
// channel.
//
// The file, in the order it is written:
//
//   verbatim    header (512); for more than one channel a filler byte at
//               the far end of the planes, so the file has its full size
//               at once; then every row at 512 + c x plane + fileRow x width
//   run-length  header (512); a filler byte at the far end of the two
//               tables, reserving them; each row's packets, channel after
//               channel, rows in the order the host delivers them; at last
//               the start and length tables at 512
//
// Buffers from the host allocator, in the order they are taken:
//
//   plane row      width            one channel of the current row
//   start table    4 x height x c   run-length only; big-endian entries
//   length table   4 x height x c   run-length only
//   encoded row    2 x width        run-length only: one row's packets
//   literal block  width            run-length only, taken and returned
//                                   around each row's encoding
//
// On every exit once the host's SavePrepare has been attempted, the tables
// are released, then the host's SaveRelease is called, then the plane row
// and the encoded row are released, and the file is closed last: the
// guards below are declared in the reverse of that order.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>

#include "cpu.h"
#include "filter.h"
#include "header.h"
#include "host_guards.h"
#include "format_limits.h"
#include "planes.h"
#include "sgi_host_kernel.h"
#include "rle_encode.h"

namespace sgi {

namespace {

// Wider or taller images than kMaxDimension would not load again: xsize and
// ysize are read back sign-extended. Every byte written must lie at an
// offset the host's seek can name (kMaxOffset).
// Written at the far end of a reserved area; always overwritten later in a
// save that succeeds.
constexpr std::uint8_t kFiller = 0x30;
constexpr std::int32_t kCreateFlags = HOST_O_BINARY | HOST_O_CREAT | HOST_O_TRUNC | HOST_O_RDWR;
static_assert(kCreateFlags == 0x8302);

// With both sizes at most 32767 and at most four channels, every size and
// table offset below fits in 32 bits; verbatim offsets are further bounded
// by kMaxOffset before anything starts.
static_assert(std::uint64_t{kMaxDimension} * kMaxDimension <= 0xFFFFFFFFu / 4, "plane size");
static_assert(std::uint64_t{8} * kMaxDimension * 4 <= kMaxOffset, "both tables");

// The conversion the host prepares, with the three words of the call
// (saveHandle, rowData, saveExtra, zero until SavePrepare sets them).
// SaveRelease is called once when the guard ends, if SavePrepare was
// attempted.
class Conversion {
public:
    explicit Conversion(FilterSaveArgs *args) : args_(args), bitmap_(args->bitmap) {}
    Conversion(const Conversion &) = delete;
    Conversion &operator=(const Conversion &) = delete;
    ~Conversion() {
        if (attempted_) args_->release(bitmap_, &handle_, hostSaveWord(), &rowData_, &extra_);
    }

    std::int32_t prepare(std::int32_t bitsPerPixel) {
        attempted_ = true;
        return args_->prepare(bitmap_, &handle_, bitsPerPixel, hostSaveWord(), &rowData_, 1,
                              args_->hostSaveValue1, args_->hostSaveValue2, &extra_);
    }
    // Bitmap row `row` into rowData(). The host word is read anew each
    // time: SavePrepare may have changed it.
    std::int32_t getRow(std::int32_t row) {
        return args_->getRows(bitmap_, handle_, rowData_, row, 1, args_->hostSaveWord,
                              args_->hostSaveValue1, args_->hostSaveValue2, extra_);
    }
    const std::uint8_t *rowData() const { return rowData_; }

private:
    // The host's own word, which SavePrepare and SaveRelease get by
    // address. Formed from the offset: the record is packed, and the host
    // keeps it 4-byte aligned.
    std::uint32_t *hostSaveWord() {
        return reinterpret_cast<std::uint32_t *>(reinterpret_cast<std::uint8_t *>(args_) +
                                                 offsetof(FilterSaveArgs, hostSaveWord));
    }

    FilterSaveArgs *args_;
    BitmapDesc *bitmap_;
    void *handle_ = nullptr;
    std::uint8_t *rowData_ = nullptr;
    void *extra_ = nullptr;
    bool attempted_ = false;
};

void buildHeader(MutableBytes header, bool rle, std::int32_t width, std::int32_t height,
                 std::int32_t channels) {
    std::fill(header.begin(), header.end(), std::uint8_t{0});
    storeBe16(header, kOffMagic, kMagic);
    header[kOffStorage] = rle ? kStorageRle : kStorageVerbatim;
    header[kOffBytesPerChannel] = 1;
    storeBe16(header, kOffDimension, channels == 1 ? 2 : 3);
    storeBe16(header, kOffXSize, static_cast<std::uint16_t>(width));
    storeBe16(header, kOffYSize, static_cast<std::uint16_t>(height));
    storeBe16(header, kOffZSize, static_cast<std::uint16_t>(channels));
    storeBe32(header, kOffMaxValue, 255);
}

bool writeAll(const HostFile &file, const std::uint8_t *bytes, std::uint32_t count) {
    return hostFileWrite(file.get(), bytes, count) == static_cast<std::int32_t>(count);
}

} // namespace

std::int32_t save(FilterSaveArgs *args) {
    // The working values, fixed from the record and the descriptor as they
    // arrive; nothing is called or written before they have been checked.
    const std::int32_t bitsPerPixel = args->requestedBitsPerPixel;
    const std::int32_t format = args->format;
    BitmapDesc *const bitmap = args->bitmap;
    if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return STATUS_BAD_BITS_PER_PIXEL;
    // Only the two storage kinds exist; anything else would get a header of
    // one kind and rows of the other.
    if (format != SGI_VERBATIM_FORMAT_ID && format != SGI_RLE_FORMAT_ID) return STATUS_NOT_THIS_FORMAT;
    const bool rle = format == SGI_RLE_FORMAT_ID;
    const std::int32_t channels = bitsPerPixel / 8;
    const std::int32_t width = bitmap->width;
    const std::int32_t height = bitmap->height;
    if (width < 0 || width > kMaxDimension || height < 0 || height > kMaxDimension)
        return STATUS_NOT_THIS_FORMAT;
    const std::uint32_t uwidth = static_cast<std::uint32_t>(width);
    const std::uint32_t uheight = static_cast<std::uint32_t>(height);
    const std::uint32_t uchannels = static_cast<std::uint32_t>(channels);
    const std::uint32_t planeSize = uwidth * uheight;
    const std::uint32_t tableBytes = 4 * uheight * uchannels;
    // Every verbatim byte must lie at an offset the host's seek can name
    // (the loader refuses the file otherwise).
    if (!rle && kHeaderSize + std::uint64_t{planeSize} * uchannels > kMaxOffset)
        return STATUS_NOT_THIS_FORMAT;

    // Declared in the reverse of their release order; see the top of the file.
    std::optional<HostFile> file;
    HostBlock encodedRow, planeRow;
    Conversion conversion(args);
    HostBlock lengthTable, startTable;

    const std::int32_t prepared = conversion.prepare(bitsPerPixel);
    if (prepared != STATUS_OK) return prepared;
    // Sizes, tables and loop bounds all rest on the dimensions checked
    // above: a conversion that changed them cannot be written.
    if (bitmap->width != width || bitmap->height != height) return STATUS_NOT_THIS_FORMAT;
    // A conversion that has rows to give but no buffer to give them in.
    if (conversion.rowData() == nullptr && planeSize != 0) return STATUS_OUT_OF_MEMORY;
    const bool bottomUp = bitmap->viewPerspective == ROWS_BOTTOM_UP;

    file.emplace(hostFileOpen(args->fileName, kCreateFlags, HOST_S_IWRITE));
    if (!file->isOpen()) return STATUS_CREATE_FAILED;
    const std::int32_t fh = file->get();

    // The new file stands at 0: the header goes first, with no seek.
    std::uint8_t header[kHeaderSize];
    buildHeader(header, rle, width, height, channels);
    if (!writeAll(*file, header, kHeaderSize)) return STATUS_WRITE_FAILED;

    planeRow = HostBlock(uwidth);
    if (!planeRow) return STATUS_OUT_OF_MEMORY;

    if (rle) {
        // With no rows the tables are empty and nothing is reserved, so no
        // byte of the header is touched.
        if (tableBytes != 0) {
            if (hostFileSeek(fh, static_cast<std::int32_t>(2 * tableBytes - 1), HOST_SEEK_CUR) < 0)
                return STATUS_WRITE_FAILED;
            if (!writeAll(*file, &kFiller, 1)) return STATUS_WRITE_FAILED;
        }
        startTable = HostBlock(tableBytes);
        if (!startTable) return STATUS_OUT_OF_MEMORY;
        lengthTable = HostBlock(tableBytes);
        if (!lengthTable) return STATUS_OUT_OF_MEMORY;
        encodedRow = HostBlock(2 * uwidth);
        if (!encodedRow) return STATUS_OUT_OF_MEMORY;
    } else if (channels != 1 && planeSize != 0) {
        // Only a convenience: every row is written at its own offset, and
        // the last row reaches the end of the file anyway, so neither the
        // seek's nor the write's result matters.
        hostFileSeek(fh, static_cast<std::int32_t>(planeSize * uchannels - 1), HOST_SEEK_CUR);
        hostFileWrite(fh, &kFiller, 1);
    }

    // One channel has none: the host's row is the plane row.
    const Extract extract = pickExtract(channels, hasSsse3());
    const MutableBytes starts(startTable.get(), rle ? tableBytes : 0);
    const MutableBytes lengths(lengthTable.get(), rle ? tableBytes : 0);

    for (std::uint32_t c = 0; c < uchannels; ++c) {
        for (std::uint32_t j = 0; j < uheight; ++j) {
            const std::int32_t got = conversion.getRow(static_cast<std::int32_t>(j));
            if (got != STATUS_OK) return got;
            const std::uint8_t *plane = conversion.rowData();
            if (extract != nullptr) {
                extract(plane, static_cast<std::int32_t>(c), uwidth, planeRow.get());
                plane = planeRow.get();
            }
            const std::uint32_t fileRow = bottomUp ? j : uheight - 1 - j;

            if (!rle) {
                const std::uint32_t at = kHeaderSize + c * planeSize + fileRow * uwidth;
                if (hostFileSeek(fh, static_cast<std::int32_t>(at), HOST_SEEK_SET) < 0)
                    return STATUS_WRITE_FAILED;
                if (!writeAll(*file, plane, uwidth)) return STATUS_WRITE_FAILED;
                continue;
            }

            // The encoder's literal block: a row's worth of scratch, taken
            // and returned around each row. This encoder finds the bytes it
            // holds back as one stretch of the row and copies them from
            // there, so it leaves the block untouched.
            HostBlock literals(uwidth);
            if (!literals) return STATUS_OUT_OF_MEMORY;
            const std::size_t n = encodeRleRow(Bytes(plane, uwidth),
                                               MutableBytes(encodedRow.get(), 2 * uwidth));
            literals.reset();

            // The row's packets go where the file now stands. A position
            // the host cannot name (a file grown past its offsets) is a
            // failed write, never a table entry; a row that would end past
            // the offsets a seek can name could not be loaded again, so the
            // image does not fit the format, as for verbatim planes above.
            const std::int32_t position = hostFileSeek(fh, 0, HOST_SEEK_CUR);
            if (position < 0) return STATUS_WRITE_FAILED;
            if (static_cast<std::uint64_t>(position) + n > kMaxOffset) return STATUS_NOT_THIS_FORMAT;
            const std::size_t entry = 4 * (std::size_t{c} * uheight + fileRow);
            storeBe32(starts, entry, static_cast<std::uint32_t>(position));
            storeBe32(lengths, entry, static_cast<std::uint32_t>(n));
            if (!writeAll(*file, encodedRow.get(), static_cast<std::uint32_t>(n)))
                return STATUS_WRITE_FAILED;
        }
    }

    if (rle) {
        if (hostFileSeek(fh, static_cast<std::int32_t>(kHeaderSize), HOST_SEEK_SET) < 0)
            return STATUS_WRITE_FAILED;
        if (!writeAll(*file, startTable.get(), tableBytes)) return STATUS_WRITE_FAILED;
        if (!writeAll(*file, lengthTable.get(), tableBytes)) return STATUS_WRITE_FAILED;
    }
    return STATUS_OK;
}

} // namespace sgi
