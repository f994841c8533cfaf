/*
 * Writes an SGI file in one pass over a row source. The header goes out first, then each picture
 * row is fetched once, from the top, and split into its channels' planes. A verbatim plane row is
 * written straight to the place computed for it, while run-length packets gather in a batch that
 * is written whenever it is full. Row starts and lengths are known only after encoding, so the
 * tables are filled in memory and written last, into the room left for them after the header.
 */
#include "formats/sgi_write.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "bytes.h"
#include "common/messages.h"
#include "files/descriptors.h"
#include "header.h"
#include "rle_encode.h"

namespace sgitool {

namespace {

constexpr std::size_t kNameOffset = 24;
constexpr std::size_t kNameBytes = 79; // and a zero
// Packets are gathered up to this many bytes before each write.
constexpr std::size_t kWriteBatch = std::size_t{1} << 20;
// The farthest byte a table's offset may name: readers take them as
// signed 32-bit values.
constexpr std::uint64_t kMaxRowEnd = 0x7FFFFFFF;

// Fields not set here stay zero from the memset, which also ends the image name: at most 79 bytes
// are copied from offset 24, so byte 103 is never overwritten.
void buildHeader(const SgiShape &shape, std::uint8_t (&head)[sgi::kHeaderSize]) {
    std::memset(head, 0, sizeof head);
    const sgi::MutableBytes h(head, sizeof head);
    sgi::storeBe16(h, sgi::kOffMagic, sgi::kMagic);
    head[sgi::kOffStorage] = shape.rle ? sgi::kStorageRle : sgi::kStorageVerbatim;
    head[sgi::kOffBytesPerChannel] = static_cast<std::uint8_t>(shape.bytesPerSample);
    sgi::storeBe16(h, sgi::kOffDimension, shape.channels == 1 ? 2 : 3);
    sgi::storeBe16(h, sgi::kOffXSize, static_cast<std::uint16_t>(shape.width));
    sgi::storeBe16(h, sgi::kOffYSize, static_cast<std::uint16_t>(shape.height));
    sgi::storeBe16(h, sgi::kOffZSize, static_cast<std::uint16_t>(shape.channels));
    sgi::storeBe32(h, sgi::kOffMaxValue, shape.bytesPerSample == 2 ? 65535 : 255);
    std::memcpy(head + kNameOffset, shape.imageName.data(), std::min(shape.imageName.size(), kNameBytes));
}

// Channel c of an interleaved row of `channels` samples of `bytesPerSample`.
void extractChannel(const std::uint8_t *row, int channels, int c, std::int32_t width, int bytesPerSample,
                    std::uint8_t *plane) {
    // For two-byte RGBA the step is 8 bytes, and channel 2 starts 4 bytes into the row.
    const std::size_t step = static_cast<std::size_t>(channels) * bytesPerSample;
    const std::uint8_t *from = row + static_cast<std::size_t>(c) * bytesPerSample;
    if (bytesPerSample == 2) {
        for (std::int32_t x = 0; x < width; ++x, from += step, plane += 2) std::memcpy(plane, from, 2);
    } else {
        for (std::int32_t x = 0; x < width; ++x, from += step) *plane++ = *from;
    }
}

} // namespace

bool writeSgiFile(const std::string &path, const SgiShape &shape, const SampleRowSource &rows, std::string *error) {
    // Reads errno at the moment of failure, so nothing that may change it should come between the
    // failing call and this one. EIO stands in when errno was left at zero.
    const auto failed = [&](const char *what) {
        *error = message::withSystemReason(what, errno != 0 ? errno : EIO);
        return false;
    };
    // Without this, a value left by an earlier call could be reported as the reason.
    errno = 0;
    const int fd = openForWritingInPlace(path);
    if (fd < 0) return failed(message::kCannotOpen);
    struct Closer {
        int fd;
        ~Closer() { closeDescriptor(fd); }
    } closer{fd};

    std::uint8_t head[sgi::kHeaderSize];
    buildHeader(shape, head);
    if (!writeAt(fd, 0, head, sizeof head)) return failed(message::kCannotWrite);

    const std::int32_t width = shape.width, height = shape.height;
    const int channels = shape.channels, bytes = shape.bytesPerSample;
    const std::size_t planeRow = static_cast<std::size_t>(width) * bytes;
    // The extra byte keeps both buffers non-empty even for a width of 0.
    std::vector<std::uint8_t> row(planeRow * channels + 1), plane(planeRow + 1);
    const std::size_t entries = static_cast<std::size_t>(height) * channels;
    const std::uint64_t tableBytes = 4 * std::uint64_t{entries};
    std::vector<std::uint8_t> tables(shape.rle ? 2 * tableBytes : 0), packets, batch;
    if (shape.rle) {
        packets.resize(2 * planeRow + 2);
        // The batch is below kWriteBatch before each insertion, so room for one more row spares it
        // from reallocating.
        batch.reserve(kWriteBatch + packets.size());
    }
    // A 2 x 2 RGB picture has 6 entries, hence two tables of 24 bytes, and its rows begin 48 bytes
    // after the header. Only run-length output uses this.
    std::uint64_t batchAt = sgi::kHeaderSize + 2 * tableBytes; // where the batch goes
    // batchAt moves on only after a successful write, so batchAt + batch.size() stays the file
    // position of the next packet.
    const auto flush = [&] {
        if (batch.empty()) return true;
        if (!writeAt(fd, batchAt, batch.data(), batch.size())) return false;
        batchAt += batch.size();
        batch.clear();
        return true;
    };

    for (std::int32_t y = 0; y < height; ++y) {
        if (!rows(y, row.data())) {
            error->clear();
            return false;
        }
        const std::int32_t fileRow = height - 1 - y; // row 0 is the bottom row
        for (int c = 0; c < channels; ++c) {
            // Entries run channel by channel, bottom row first: with height 4, the top row (y 0)
            // of channel 1 is entry 1 * 4 + 3 = 7.
            const std::size_t entry = static_cast<std::size_t>(c) * height + fileRow;
            if (!shape.rle) {
                extractChannel(row.data(), channels, c, width, bytes, plane.data());
                if (planeRow != 0 && !writeAt(fd, sgi::kHeaderSize + entry * planeRow, plane.data(), planeRow))
                    return failed(message::kCannotWrite);
                continue;
            }
            extractChannel(row.data(), channels, c, width, bytes, plane.data());
            const sgi::Bytes samples(plane.data(), planeRow);
            const std::size_t n = bytes == 2 ? sgi::encodeRleRow16(samples, packets) : sgi::encodeRleRow(samples, packets);
            // Taken before the row joins the batch, as the insertion changes the batch's size.
            const std::uint64_t start = batchAt + batch.size();
            // Checked before the casts below, so that both values fit their 32-bit table entries.
            if (start + n > kMaxRowEnd) {
                *error = "its run-length rows would pass the 2 GiB a table's offsets reach (--verbatim writes planes)";
                return false;
            }
            const sgi::MutableBytes t(tables);
            sgi::storeBe32(t, 4 * entry, static_cast<std::uint32_t>(start));
            // Lengths follow all the starts: with 6 entries, entry 2 has its start at byte 8 and
            // its length at 24 + 8 = 32.
            sgi::storeBe32(t, tableBytes + 4 * entry, static_cast<std::uint32_t>(n));
            batch.insert(batch.end(), packets.begin(), packets.begin() + static_cast<std::ptrdiff_t>(n));
            if (batch.size() >= kWriteBatch && !flush()) return failed(message::kCannotWrite);
        }
    }
    // Writes the last, partly filled batch before the tables. A run-length file abandoned earlier
    // has no tables written.
    if (shape.rle && (!flush() || (!tables.empty() && !writeAt(fd, sgi::kHeaderSize, tables.data(), tables.size()))))
        return failed(message::kCannotWrite);
    return true;
}

} // namespace sgitool
