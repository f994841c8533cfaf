// fltLoad on files that lie: each gives a status, never a fault (the
// sanitizer configuration runs this too), leaves nothing live, and never
// holds more memory than the loader's own buffers for the header's sizes.
#include <algorithm>
#include <cstring>

#include "sgi_host_kernel.h"
#include "support.h"

using namespace testing_support;

namespace {

// Overwrites four bytes that must already exist, the most significant first: 258 becomes 0, 0, 1,
// 2. The vector is not made longer here.
void putBe32(Bytes &b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
}

// A run-length file with the tables given outright, then `payload`.
Bytes rleFile(std::int32_t width, std::int32_t height, std::int32_t channels,
              const std::vector<std::uint32_t> &starts, const std::vector<std::uint32_t> &lengths,
              const Bytes &payload = {}, int bytesPerChannel = 1) {
    // Storage 1 marks the file as run-length coded. The header takes its sizes from the arguments,
    // and nothing checks that the tables have height times channels entries.
    Bytes file = makeHeader({.storage = 1, .bytesPerChannel = static_cast<std::uint8_t>(bytesPerChannel),
                             .xsize = width, .ysize = height, .zsize = channels});
    // Makes room for both tables after the 512-byte header: all the starts first, then all the
    // lengths. The payload therefore begins at 512 plus 4 bytes for each entry of either table.
    file.resize(512 + 4 * (starts.size() + lengths.size()));
    for (std::size_t i = 0; i < starts.size(); ++i) putBe32(file, 512 + 4 * i, starts[i]);
    for (std::size_t i = 0; i < lengths.size(); ++i)
        putBe32(file, 512 + 4 * (starts.size() + i), lengths[i]);
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

// A one-row, one-channel run-length file of width 4 whose only entry is
// (start, length), followed by `payload` at offset 520.
Bytes oneEntry(std::uint32_t start, std::uint32_t length, const Bytes &payload = {}) {
    // The start is stored at 512 and the length at 516. With a width of 4 the compressed row may
    // hold 2 * 4 + 2 = 10 bytes, the limit that the cases with lengths 10 and 11 lie on either
    // side of.
    return rleFile(4, 1, 1, {start}, {length}, payload);
}

// Works on a copy, so one valid file can serve many cases. The size must not exceed the file's, as
// resize would then append zeros instead of cutting.
Bytes truncated(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

// Changes one byte of a copy, which leaves the rest of the file valid and the patched field as the
// only reason for a refusal.
Bytes patched(Bytes b, std::size_t at, std::uint8_t v) {
    b[at] = v;
    return b;
}

// The most the loader may hold for a header of these sizes: row, channel
// row, both tables and the compressed row.
std::uint32_t loaderBuffers(std::int32_t width, std::int32_t height, std::int32_t channels,
                            int bytesPerChannel = 1) {
    // Negative sizes count as 0; converted to unsigned as they are, they would become huge and the
    // limit would mean nothing.
    const std::uint32_t w = std::max(width, 0), h = std::max(height, 0), z = channels;
    const std::uint32_t s = bytesPerChannel;
    // For 5 x 3 with three channels of one byte: 15 for the row, 10 for the channel row, 72 for
    // the two tables and 12 for the compressed row, 109 in all.
    return w * z + 2 * w * s + 2 * (4 * h * z) + (2 * w + 2) * s;
}

struct Hostile {
    // Becomes the test's name and the file's name, so it must be unique and made of letters and
    // digits only.
    std::string name;
    Bytes file;
    std::int32_t width, height, bitsPerPixel; // the descriptor as it arrives
    std::int32_t status;
    std::uint32_t memoryLimit; // 0: refused before anything is allocated
};

// Without this GoogleTest would print the raw bytes of the whole entry when a case fails.
void PrintTo(const Hostile &h, std::ostream *os) { *os << h.name; }

std::vector<Hostile> hostileFiles() {
    // The valid files come first; many of the cases below are one of them with a cut, a changed
    // byte or a descriptor that does not match.
    const Bytes verbatim = makeVerbatimFile(makePlanes(5, 3, 3));
    // Nine rows, three for each channel, so each table takes 36 bytes. A cut at 512 + 10 falls
    // into the starts, one at 512 + 36 + 10 into the lengths.
    const Bytes rle = makeRleFileFromPlanes(makePlanes(5, 3, 3));
    const Bytes verbatim16 = makeVerbatimFile(makePlanes(5, 3, 4, 1, 2), 2);
    const Bytes rgba = makeRleFileFromPlanes(makePlanes(5, 3, 4));
    const Bytes grey = makeVerbatimFile(makePlanes(5, 3, 1));
    const std::uint32_t small = loaderBuffers(5, 3, 3);
    // The one-entry files come to 30 bytes: 4 for the row, 8 for the channel row, 8 for the tables
    // and 10 for the compressed row.
    const std::uint32_t tiny = loaderBuffers(4, 1, 1);
    // One packet: a run of four samples of 0x42, which fills a row of width 4.
    const Bytes row = {0x04, 0x42};
    // The huge sizes differ by where they must stop. Four channels of 32767 x 32767 need
    // 4,294,705,156 bytes, past the last signed 32-bit position, and are refused before any
    // allocation. One channel needs 1,073,676,289, which fits, so the load goes on until the file
    // runs out. The start 0x7FFFFFFC is itself a valid position and 8 bytes fit the buffer, but
    // the row would end at 0x80000004, and that is what must be refused.
    return {
        // Files cut short.
        {"HeaderCutShort", truncated(verbatim, 100), 5, 3, 24, STATUS_READ_FAILED, 0},
        {"HeaderWithoutPlanes", truncated(verbatim, 512), 5, 3, 24, STATUS_READ_FAILED, small},
        {"VerbatimShorterThanPlanes", truncated(verbatim, verbatim.size() - 1), 5, 3, 24,
         STATUS_READ_FAILED, small},
        {"Verbatim16ShorterThanPlanes", truncated(verbatim16, verbatim16.size() - 1), 5, 3, 32,
         STATUS_READ_FAILED, loaderBuffers(5, 3, 4, 2)},
        {"StartTableCutShort", truncated(rle, 512 + 10), 5, 3, 24, STATUS_READ_FAILED, small},
        {"LengthTableCutShort", truncated(rle, 512 + 36 + 10), 5, 3, 24, STATUS_READ_FAILED, small},
        {"PacketsCutShort", truncated(rle, rle.size() - 1), 5, 3, 24, STATUS_READ_FAILED, small},

        // Start offsets and lengths.
        {"StartPastTheEnd", oneEntry(5000, 2), 4, 1, 8, STATUS_READ_FAILED, tiny},
        {"StartPastTheEndEmptyRow", oneEntry(5000, 0), 4, 1, 8, STATUS_OK, tiny},
        {"StartInsideTheHeader", oneEntry(0, 10), 4, 1, 8, STATUS_OK, tiny},
        {"StartInsideTheTables", oneEntry(510, 10, row), 4, 1, 8, STATUS_OK, tiny},
        {"StartBeyondSignedSeek", oneEntry(0x80000000u, 2), 4, 1, 8, STATUS_NOT_THIS_FORMAT, tiny},
        {"StartAllOnes", oneEntry(0xFFFFFFFFu, 2), 4, 1, 8, STATUS_NOT_THIS_FORMAT, tiny},
        {"RowEndsBeyondSignedSeek", oneEntry(0x7FFFFFFCu, 8), 4, 1, 8, STATUS_NOT_THIS_FORMAT, tiny},
        {"LengthAllOnes", oneEntry(520, 0xFFFFFFFFu, row), 4, 1, 8, STATUS_NOT_THIS_FORMAT, tiny},
        {"LengthOnePastTheBuffer", oneEntry(520, 11, Bytes(11, 0)), 4, 1, 8, STATUS_NOT_THIS_FORMAT,
         tiny},
        {"LengthFillingTheBuffer", oneEntry(520, 10, Bytes(10, 0)), 4, 1, 8, STATUS_OK, tiny},
        {"Length16OnePastTheBuffer", rleFile(4, 1, 1, {520}, {21}, Bytes(21, 0), 2), 4, 1, 8,
         STATUS_NOT_THIS_FORMAT, loaderBuffers(4, 1, 1, 2)},
        {"Row16OfOddLength", rleFile(4, 1, 1, {520}, {5}, {0x00, 0x04, 0x12, 0x34, 0x81}, 2), 4, 1,
         8, STATUS_OK, loaderBuffers(4, 1, 1, 2)},
        {"PacketsOverrunTheChannelRow",
         oneEntry(520, 8, {0x7F, 0x11, 0xFF, 0x22, 0x04, 0x33, 0x85, 0x01}), 4, 1, 8, STATUS_OK,
         tiny},

        // Sizes.
        {"HugeVerbatimOnATinyFile", makeHeader({.xsize = 32767, .ysize = 32767, .zsize = 4}),
         32767, 32767, 32, STATUS_NOT_THIS_FORMAT, 0},
        {"HugeRleOnATinyFile", makeHeader({.storage = 1, .xsize = 32767, .ysize = 32767, .zsize = 4}),
         32767, 32767, 32, STATUS_READ_FAILED, loaderBuffers(32767, 32767, 4)},
        {"HugeGreyVerbatimOnATinyFile",
         makeHeader({.dimension = 2, .xsize = 32767, .ysize = 32767, .zsize = 1}), 32767, 32767, 8,
         STATUS_READ_FAILED, loaderBuffers(32767, 32767, 1)},
        {"NegativeWidth", makeHeader({.xsize = -5, .ysize = 3}), -5, 3, 24, STATUS_NOT_THIS_FORMAT, 0},
        {"NegativeHeight", makeHeader({.storage = 1, .xsize = 5, .ysize = -32768}), 5, -32768, 24,
         STATUS_NOT_THIS_FORMAT, 0},
        {"NegativeChannels", makeHeader({.xsize = 5, .ysize = 3, .zsize = -3}), 5, 3, 24,
         STATUS_NOT_THIS_FORMAT, 0},

        // Descriptors that do not describe the file: every mismatch of
        // depth or size, either way, and one left at zero.
        {"DescriptorWider", verbatim, 6, 3, 24, STATUS_NOT_THIS_FORMAT, 0},
        {"DescriptorNarrower", rle, 4, 3, 24, STATUS_NOT_THIS_FORMAT, 0},
        {"DescriptorTaller", verbatim, 5, 4, 24, STATUS_NOT_THIS_FORMAT, 0},
        {"DescriptorShorter", rle, 5, 2, 24, STATUS_NOT_THIS_FORMAT, 0},
        {"DescriptorMoreChannels", rle, 5, 3, 32, STATUS_NOT_THIS_FORMAT, 0},
        {"DescriptorFewerChannels", verbatim, 5, 3, 8, STATUS_NOT_THIS_FORMAT, 0},
        {"RgbaFileRgbDescriptor", rgba, 5, 3, 24, STATUS_NOT_THIS_FORMAT, 0},
        {"GreyFileRgbDescriptor", grey, 5, 3, 24, STATUS_NOT_THIS_FORMAT, 0},
        {"RgbaFileGreyDescriptor", rgba, 5, 3, 8, STATUS_NOT_THIS_FORMAT, 0},
        {"DescriptorOfZeroSize", verbatim, 0, 0, 24, STATUS_NOT_THIS_FORMAT, 0},
        {"DescriptorOfZeroWidth", rle, 0, 3, 24, STATUS_NOT_THIS_FORMAT, 0},
        {"DescriptorLeftAtZero", verbatim, 0, 0, 0, STATUS_BAD_BITS_PER_PIXEL, 0},
        {"TwoChannelFile", makeHeader({.xsize = 5, .ysize = 3, .zsize = 2}), 5, 3, 24,
         STATUS_NOT_THIS_FORMAT, 0},
        {"FiveChannelFile", makeHeader({.storage = 1, .xsize = 5, .ysize = 3, .zsize = 5}), 5, 3, 32,
         STATUS_NOT_THIS_FORMAT, 0},

        // Headers the check rejects.
        {"BadMagic", patched(verbatim, 1, 0xDB), 5, 3, 24, STATUS_NOT_THIS_FORMAT, 0},
        {"StorageTwo", patched(verbatim, 2, 2), 5, 3, 24, STATUS_NOT_THIS_FORMAT, 0},
        {"ThreeBytesPerChannel", patched(verbatim, 3, 3), 5, 3, 24, STATUS_NOT_THIS_FORMAT, 0},
        {"ColourMapFour", patched(rle, 107, 4), 5, 3, 24, STATUS_NOT_THIS_FORMAT, 0},
    };
}

class LoadHostile : public testing::TestWithParam<Hostile> {};

TEST_P(LoadHostile, GivesAStatusAndLeavesNothing) {
    const Hostile &h = GetParam();
    std::string path = tempPath(h.name + ".sgi");
    writeFile(path, h.file);
    // The fields the loader writes start at values it never writes.
    BitmapDesc desc{};
    desc.width = h.width;
    desc.height = h.height;
    desc.bitsPerPixel = h.bitsPerPixel;
    desc.palette = kUnsetPalette;
    desc.viewPerspective = -1;
    desc.colorOrder = -1;
    desc.sizeBytes = -1;
    // Kept to show afterwards that a refused load wrote nothing into the descriptor.
    const BitmapDesc arrived = desc;

    // Comes after the file is written, so that the counts and the peak belong to the load alone.
    hostTestReset();
    LoadedRows got = loadAll(path, desc);
    EXPECT_EQ(got.status, h.status);
    if (h.memoryLimit == 0) {
        // Stricter than a peak of 0: not even an attempt to allocate may be made for these files.
        EXPECT_EQ(hostTestCalls(HOST_CALL_ALLOC), 0);
    } else {
        // An upper bound and not an exact amount: a verbatim file, for example, has no tables to
        // hold.
        EXPECT_LE(hostTestPeakBytes(), h.memoryLimit);
    }
    if (h.memoryLimit == 0 && h.status != STATUS_OK) {
        // Refused before any row and before the descriptor was touched,
        // but for the palette, which an 8-bit descriptor gets first.
        EXPECT_TRUE(got.rows.empty());
        BitmapDesc expected = arrived;
        // Applies to the refused cases with a grey descriptor, DescriptorFewerChannels and
        // RgbaFileGreyDescriptor.
        if (h.bitsPerPixel == 8) expected.palette = hostDefaultPalette(8);
        // Compares the whole struct at once, so a write to any field shows, including those preset
        // to values the loader never writes.
        EXPECT_EQ(std::memcmp(&desc, &expected, sizeof desc), 0);
    }
    EXPECT_NOTHING_LEFT();
}

// The second argument turns each entry's own name into the test's suffix instead of a running
// number, so a failure names its case.
INSTANTIATE_TEST_SUITE_P(Files, LoadHostile, testing::ValuesIn(hostileFiles()),
                         [](const auto &info) { return info.param.name; });

// Every prefix of a valid file of each kind: a status, never a fault.
TEST(LoadHostileTruncation, EveryPrefixOfAValidFile) {
    // One verbatim file and two run-length ones, the last with two bytes a sample, so that cuts
    // fall into the header, the tables, the planes and the packets.
    const Bytes files[] = {
        makeVerbatimFile(makePlanes(3, 2, 4)),
        makeRleFileFromPlanes(makePlanes(3, 2, 4)),
        makeRleFileFromPlanes(makePlanes(3, 2, 1, 9, 2), 2),
    };
    std::string path = tempPath("prefix.sgi");
    for (const Bytes &file : files) {
        writeFile(path, file);
        // Probed while the file is still whole. The descriptor then matches the header in each
        // prefix long enough to hold one, so a failure comes from the cut and not from a mismatch.
        const BitmapDesc whole = descFromProbe(path);
        // Starts with the empty file and stops one byte short of the full one, which would load
        // successfully.
        for (std::size_t size = 0; size < file.size(); ++size) {
            writeFile(path, truncated(file, size));
            // A new copy for each load, since a load may write to the descriptor before it fails.
            BitmapDesc desc = whole;
            LoadedRows got = loadAll(path, desc);
            // The same status wherever the cut falls: a file that ends early is a failed read, not
            // a wrong format, even when the header itself is incomplete.
            EXPECT_EQ(got.status, STATUS_READ_FAILED) << "first " << size << " bytes";
            EXPECT_NOTHING_LEFT();
        }
    }
}

} // namespace
