// The terminators sgitool save adds to the module's run-length rows: where
// each row goes (rows in file order whatever their index, rows that several
// entries share kept shared, rows that overlap written apart, two-byte
// samples given a two-byte zero, nothing past 2 GiB), and the file rewritten
// where it lies: the header as it was, the new tables, each row and its
// zero, a verbatim file byte for byte, a file whose rows are not the
// module's refused, and the pixels the module loads unchanged.
#include <cstring>
#include <set>

#include "formats/sgi_terminate.h"
#include "support.h"

using namespace testing_support;

namespace {

struct LayoutCase {
    const char *name;
    std::vector<std::uint32_t> starts, lengths;
    unsigned element;
    std::vector<std::uint32_t> wantStarts, wantLengths, wantRows;
};

void PrintTo(const LayoutCase &c, std::ostream *os) { *os << c.name; }

// Four entries, their rows from offset 544 on (the tables of four entries
// end there).
const LayoutCase kLayoutCases[] = {
    {"InIndexOrder", {544, 547, 549, 553}, {3, 2, 4, 1}, 1, {544, 548, 551, 556}, {4, 3, 5, 2}, {0, 1, 2, 3}},
    {"InAnotherOrder", {553, 544, 549, 547}, {1, 3, 4, 2}, 1, {556, 544, 551, 548}, {2, 4, 5, 3}, {1, 3, 2, 0}},
    {"SharedRowsStayShared", {544, 544, 547, 544}, {3, 3, 2, 3}, 1, {544, 544, 548, 544}, {4, 4, 3, 4}, {0, 2}},
    {"OverlappingRowsApart", {544, 544, 545, 550}, {3, 5, 2, 1}, 1, {544, 548, 554, 557}, {4, 6, 3, 2}, {0, 1, 2, 3}},
    {"GapsDropped", {600, 700, 800, 900}, {3, 2, 4, 1}, 1, {544, 548, 551, 556}, {4, 3, 5, 2}, {0, 1, 2, 3}},
    {"TwoByteSamples", {544, 550, 554, 562}, {6, 4, 8, 2}, 2, {544, 552, 558, 568}, {8, 6, 10, 4}, {0, 1, 2, 3}},
    {"EmptyRows", {544, 544, 544, 544}, {0, 0, 0, 0}, 1, {544, 544, 544, 544}, {1, 1, 1, 1}, {0}},
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, RowsFollowTheTablesEachWithItsTerminator) {
    const LayoutCase &c = GetParam();
    sgitool::TerminatedLayout layout;
    std::string error;
    ASSERT_TRUE(sgitool::terminatedLayout(c.starts, c.lengths, 544, c.element, &layout, &error)) << error;
    EXPECT_EQ(layout.starts, c.wantStarts);
    EXPECT_EQ(layout.lengths, c.wantLengths);
    EXPECT_EQ(layout.rows, c.wantRows);
}

INSTANTIATE_TEST_SUITE_P(Cases, Layout, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<LayoutCase> &info) { return std::string(info.param.name); });

TEST(Layout, NothingPastTwoGiB) {
    sgitool::TerminatedLayout layout;
    std::string error;
    // A row of 0xFE bytes whose terminator ends it at the last offset the
    // module reaches, and one a byte further.
    const std::vector<std::uint32_t> starts = {600}, lengths = {0xFE};
    EXPECT_TRUE(sgitool::terminatedLayout(starts, lengths, 0x7FFFFFFF - 0xFF, 1, &layout, &error)) << error;
    EXPECT_FALSE(sgitool::terminatedLayout(starts, lengths, 0x7FFFFFFF - 0xFE, 1, &layout, &error));
    EXPECT_NE(error.find("2 GiB"), std::string::npos) << error;
}

std::uint32_t be32(const Bytes &b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

Bytes terminated(const Bytes &file, const char *tag) {
    const std::string path = tempPath(std::string(tag) + ".sgi");
    writeFile(path, file);
    std::string error;
    EXPECT_TRUE(sgitool::terminateInPlace(path, sgitool::IdenticalRows::Kept, &error)) << error;
    return readFile(path);
}

// A 3 x 2 file of one channel whose two rows are one stored row.
TEST(TerminateInPlace, SharedRowStoredOnceWithItsZero) {
    HeaderFields fields;
    fields.storage = 1;
    fields.xsize = 3;
    fields.ysize = 2;
    fields.zsize = 1;
    Bytes file = makeHeader(fields);
    for (const std::uint32_t v : {528u, 528u, 3u, 3u})
        for (int s = 24; s >= 0; s -= 8) file.push_back(static_cast<std::uint8_t>(v >> s));
    // The row: three 07, a literal of nothing.
    file.insert(file.end(), {0x03, 0x07, 0x80});
    const Bytes got = terminated(file, "shared");
    ASSERT_EQ(got.size(), 512u + 16 + 4);
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 512, got.begin()));
    EXPECT_EQ(be32(got, 512), 528u);
    EXPECT_EQ(be32(got, 516), 528u);
    EXPECT_EQ(be32(got, 520), 4u);
    EXPECT_EQ(be32(got, 524), 4u);
    EXPECT_EQ(Bytes(got.begin() + 528, got.end()), (Bytes{0x03, 0x07, 0x80, 0x00}));
}

TEST(TerminateInPlace, TwoByteSamplesGetTwoZeroBytes) {
    HeaderFields fields;
    fields.storage = 1;
    fields.bytesPerChannel = 2;
    fields.xsize = 2;
    fields.ysize = 1;
    fields.zsize = 1;
    Bytes file = makeHeader(fields);
    for (const std::uint32_t v : {520u, 4u})
        for (int s = 24; s >= 0; s -= 8) file.push_back(static_cast<std::uint8_t>(v >> s));
    file.insert(file.end(), {0x00, 0x02, 0x12, 0x34});
    const Bytes got = terminated(file, "wide");
    EXPECT_EQ(be32(got, 512), 520u);
    EXPECT_EQ(be32(got, 516), 6u);
    EXPECT_EQ(Bytes(got.begin() + 520, got.end()), (Bytes{0x00, 0x02, 0x12, 0x34, 0x00, 0x00}));
}

TEST(TerminateInPlace, VerbatimFileAsItIs) {
    const Bytes file = makeVerbatimFile(makePlanes(5, 3, 3));
    EXPECT_EQ(terminated(file, "verbatim"), file);
}

// Rows after a gap, or out of order, are not the module's: moving them
// back could overwrite a row not yet moved.
TEST(TerminateInPlace, RowsNotOneAfterAnotherRefused) {
    HeaderFields fields;
    fields.storage = 1;
    fields.xsize = 3;
    fields.ysize = 1;
    fields.zsize = 1;
    Bytes file = makeHeader(fields);
    for (const std::uint32_t v : {522u, 3u})
        for (int s = 24; s >= 0; s -= 8) file.push_back(static_cast<std::uint8_t>(v >> s));
    file.insert(file.end(), {0xEE, 0xEE, 0x03, 0x07, 0x80});
    const std::string path = tempPath("gap.sgi");
    writeFile(path, file);
    std::string error;
    EXPECT_FALSE(sgitool::terminateInPlace(path, sgitool::IdenticalRows::StoredOnce, &error));
    EXPECT_NE(error.find("one after another"), std::string::npos) << error;
    EXPECT_EQ(readFile(path), file) << "nothing is moved";
}

// The tables of a run-length file: each entry's start and length.
std::vector<std::pair<std::uint32_t, std::uint32_t>> entriesOf(const Bytes &file) {
    const std::size_t entries = (std::size_t{file[8]} << 8 | file[9]) * (std::size_t{file[10]} << 8 | file[11]);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (std::size_t i = 0; i < entries; ++i) out.emplace_back(be32(file, 512 + 4 * i), be32(file, 512 + 4 * (entries + i)));
    return out;
}

// Rows drawn from a few patterns, so that many are the same: each entry's
// row is its row before with a zero after it, every stored row differs
// from every other (rows alike at both ends but not between among them), they follow the tables without a gap up to the file's
// end, and the module loads the same pixels. Pictures wide and tall enough
// that the rows fill many windows of the moves.
TEST(TerminateInPlace, IdenticalRowsStoredOnce) {
    for (const int width : {3, 700, 5000}) {
        Planes planes = makePlanes(width, 40, 4, 11);
        for (int c = 0; c < 4; ++c)
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < width; ++x)
                    if ((c * 40 + y) % 3 != 0) planes.at(c, y, x) = static_cast<std::uint16_t>(((c + y) % 5 == 0 ? x : 255) & 0xFF);
        // Rows that begin and end as others do and differ only between.
        for (int y = 1; y < 40; y += 7) planes.at(1, y, width / 2) = static_cast<std::uint16_t>(y);
        const Bytes file = makeRleFileFromPlanes(planes);
        const std::string before = tempPath("shared-before.sgi"), after = tempPath("shared-after.sgi");
        writeFile(before, file);
        writeFile(after, file);
        std::string error;
        ASSERT_TRUE(sgitool::terminateInPlace(after, sgitool::IdenticalRows::StoredOnce, &error)) << error;
        const Bytes got = readFile(after);
        const auto old = entriesOf(file), now = entriesOf(got);
        std::set<std::pair<std::uint32_t, std::uint32_t>> stored;
        std::set<Bytes> contents;
        for (std::size_t i = 0; i < old.size(); ++i) {
            const Bytes row(file.begin() + old[i].first, file.begin() + old[i].first + old[i].second);
            Bytes want = row;
            want.push_back(0);
            ASSERT_LE(std::size_t{now[i].first} + now[i].second, got.size());
            EXPECT_EQ(Bytes(got.begin() + now[i].first, got.begin() + now[i].first + now[i].second), want)
                << "width " << width << ", entry " << i;
            if (stored.insert(now[i]).second) contents.insert(want);
        }
        EXPECT_EQ(contents.size(), stored.size()) << "width " << width << ": a row is stored twice";
        EXPECT_LT(stored.size(), old.size()) << "width " << width;
        std::size_t end = 512 + 8 * old.size();
        for (const auto &[start, length] : stored) {
            EXPECT_EQ(start, end) << "width " << width << ": the stored rows follow one another";
            end = start + length;
        }
        EXPECT_EQ(got.size(), end) << "width " << width << ": the file ends with its last row";
        toolkit::Bitmap a, b;
        ASSERT_EQ(toolkit::loadBitmap(module(), before.c_str(), a), STATUS_OK);
        ASSERT_EQ(toolkit::loadBitmap(module(), after.c_str(), b), STATUS_OK);
        EXPECT_EQ(a.pixels, b.pixels) << "width " << width;
    }
}

TEST(TerminateInPlace, ModuleLoadsThePixelsItLoadedBefore) {
    const Planes planes = makePlanes(37, 11, 4, 7);
    const Bytes file = makeRleFileFromPlanes(planes);
    const std::string before = tempPath("pixels-before.sgi"), after = tempPath("pixels-after.sgi");
    writeFile(before, file);
    writeFile(after, terminated(file, "pixels"));
    toolkit::Bitmap a, b;
    ASSERT_EQ(toolkit::loadBitmap(module(), before.c_str(), a), STATUS_OK);
    ASSERT_EQ(toolkit::loadBitmap(module(), after.c_str(), b), STATUS_OK);
    EXPECT_EQ(a.pixels, b.pixels);
}

} // namespace
