// What --lenient salvages of a damaged SGI file: files cut at many places,
// of both storage kinds and both sample sizes, each row whole in the file
// delivered exactly and every other row zero, counted; rows that decode
// short, long or past a packet of count 0 zero too, a row with bytes past
// its terminator delivered.
#include <cstring>

#include "formats/sgi_salvage.h"
#include "support.h"

using namespace testing_support;

namespace {

std::uint32_t be32(const Bytes &b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The salvage's rows of `file`, top row first, and its count.
std::vector<Bytes> salvaged(const Bytes &file, sgitool::SalvageCount *count) {
    const std::string path = tempPath("salvage.sgi");
    writeFile(path, file);
    sgitool::SgiHeaderFacts facts;
    EXPECT_EQ(sgitool::checkSgiHeader(path, static_cast<long long>(file.size()), &facts), "");
    sgitool::SgiSalvage salvage;
    std::string error;
    EXPECT_TRUE(salvage.open(path, facts, file.size(), &error)) << error;
    std::vector<Bytes> rows;
    for (std::uint32_t y = 0; y < facts.height; ++y) {
        const std::uint8_t *row = salvage.next(&error);
        EXPECT_NE(row, nullptr) << error;
        if (row == nullptr) break;
        rows.emplace_back(row, row + salvage.rowBytes());
    }
    *count = salvage.count();
    return rows;
}

// Channel c of file row y, as the file stores its samples.
Bytes channelRow(const Planes &p, int c, int y, int bytes) {
    Bytes out;
    for (int x = 0; x < p.width; ++x) {
        const std::uint16_t v = const_cast<Planes &>(p).at(c, y, x);
        if (bytes == 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

TEST(Salvage, CutFilesGiveEveryWholeRowExactlyAndZerosElsewhere) {
    for (const int bytes : {1, 2})
        for (const int storage : {0, 1})
            for (const int channels : {1, 2, 4}) {
                const Planes planes = makePlanes(23, 9, channels, 5, bytes);
                const Bytes whole = storage == 0 ? makeVerbatimFile(planes, bytes) : makeRleFileFromPlanes(planes, bytes);
                const std::size_t entries = static_cast<std::size_t>(9 * channels);
                // Within the tables, past them, at 30 % and 70 %, one byte short.
                for (const std::size_t cut : {std::size_t{512 + 4 * entries + 6}, std::size_t{512 + 8 * entries + 1},
                                              whole.size() * 3 / 10, whole.size() * 7 / 10, whole.size() - 1}) {
                    if (cut <= 512) continue;
                    const Bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
                    sgitool::SalvageCount count;
                    const std::vector<Bytes> rows = salvaged(file, &count);
                    ASSERT_EQ(rows.size(), 9u);
                    std::uint64_t missing = 0;
                    for (int y = 8; y >= 0; --y) {
                        bool damaged = false;
                        for (int c = 0; c < channels; ++c) {
                            bool present;
                            if (storage == 0) {
                                present = 512 + (static_cast<std::size_t>(c) * 9 + y + 1) * 23 * bytes <= cut;
                            } else {
                                const std::size_t i = static_cast<std::size_t>(c) * 9 + y;
                                present = 512 + 4 * (entries + i) + 4 <= cut &&
                                          be32(whole, 512 + 4 * i) + be32(whole, 512 + 4 * (entries + i)) <= cut;
                            }
                            const Bytes want = present ? channelRow(planes, c, y, bytes) : Bytes(23 * bytes, 0);
                            Bytes got;
                            for (int x = 0; x < 23; ++x)
                                for (int b = 0; b < bytes; ++b)
                                    got.push_back(rows[8 - y][(static_cast<std::size_t>(x) * channels + c) * bytes + b]);
                            EXPECT_EQ(got, want) << "storage " << storage << ", " << bytes << " byte(s), " << channels
                                                 << " channel(s), cut at " << cut << ": row " << y << " of channel " << c;
                            damaged = damaged || !present;
                        }
                        missing += damaged;
                    }
                    EXPECT_EQ(count.missing, missing) << "cut at " << cut;
                    EXPECT_EQ(count.rows, 9u);
                }
            }
}

// Rows as readers judge them, in a file of four rows 4 wide.
TEST(Salvage, RowsReadersDisagreeOnAreZeroAndGenerousEntriesAreNot) {
    const std::vector<Bytes> rows = {
        {0x84, 1, 2, 3, 4, 0x00},             // sound, terminated
        {0x84, 5, 6, 7, 8, 0x00, 0xEE, 0xEE}, // bytes past the terminator: sound
        {0x82, 1, 2, 0x80, 0x82, 3, 4},       // samples after a literal of nothing
        {0x85, 1, 2, 3, 4, 5},                // long
    };
    sgitool::SalvageCount count;
    const std::vector<Bytes> got = salvaged(makeRleFile(4, 4, 1, rows), &count);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[3], (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(got[2], (Bytes{5, 6, 7, 8}));
    EXPECT_EQ(got[1], Bytes(4, 0));
    EXPECT_EQ(got[0], Bytes(4, 0));
    EXPECT_EQ(count.missing, 2u);
    EXPECT_EQ(count.firstRow, 3u) << "the top row first";
}

} // namespace
