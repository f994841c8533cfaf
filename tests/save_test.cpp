// fltSave through a host of the test's own: the whole file byte for byte for
// both storage kinds, 8, 24 and 32 bits and both view perspectives; what the
// host functions receive and when; refusals; the host functions' failures;
// every kernel service failed in turn.
#include <algorithm>
#include <cstring>
#include <functional>
#include <tuple>

#include "rle_encode.h"
#include "support.h"

using namespace testing_support;

namespace {

enum class Storage { Verbatim, Rle };

std::int32_t formatOf(Storage s) {
    return s == Storage::Verbatim ? SGI_VERBATIM_FORMAT_ID : SGI_RLE_FORMAT_ID;
}

// A picture as the file holds it: sample (c, y, x) with y = 0 the bottom row.
struct Picture {
    std::int32_t width = 0, height = 0, channels = 0;
    Bytes samples;
    std::uint8_t &at(int c, int y, int x) {
        return samples[(static_cast<std::size_t>(c) * height + y) * width + x];
    }
    std::uint8_t at(int c, int y, int x) const { return const_cast<Picture &>(*this).at(c, y, x); }
    Bytes planeRow(int c, int y) const {
        auto first = samples.begin() + (static_cast<std::ptrdiff_t>(c) * height + y) * width;
        return Bytes(first, first + width);
    }
};

// Flat stretches, a ramp and some noise, so that rows get every kind of
// packet.
Picture makePicture(std::int32_t width, std::int32_t height, std::int32_t channels) {
    Picture p{width, height, channels, Bytes(static_cast<std::size_t>(width) * height * channels)};
    std::uint32_t noise = 12345;
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                noise = noise * 1103515245u + 12345u;
                std::uint8_t v;
                if (x < width / 3) v = static_cast<std::uint8_t>(40 * c + y);
                else if (x < 2 * width / 3) v = static_cast<std::uint8_t>(x / 2 + 3 * y + c);
                else v = static_cast<std::uint8_t>(noise >> 24);
                p.at(c, y, x) = v;
            }
    return p;
}

Bytes headerFor(Storage storage, std::int32_t width, std::int32_t height, std::int32_t channels) {
    return makeHeader({.storage = static_cast<std::uint8_t>(storage == Storage::Rle),
                       .bytesPerChannel = 1,
                       .dimension = static_cast<std::uint16_t>(channels == 1 ? 2 : 3),
                       .xsize = width, .ysize = height, .zsize = channels});
}

std::uint32_t be32(const Bytes &b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
           std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
void putBe32(Bytes &b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
}

Bytes encodeRow(const Bytes &row) {
    Bytes out(2 * row.size());
    out.resize(sgi::encodeRleRow(row, out));
    return out;
}

// The file row that bitmap row r is, for a view perspective.
int fileRowOf(int r, int height, std::int32_t viewPerspective) {
    return viewPerspective == ROWS_BOTTOM_UP ? r : height - 1 - r;
}

// The file the saver must write: verbatim planes in file order; run-length
// rows after the tables in the order the host delivers them (channel by
// channel, bitmap row 0 first), each table entry at c x height + file row.
Bytes expectedFile(Storage storage, const Picture &p, std::int32_t viewPerspective) {
    Bytes file = headerFor(storage, p.width, p.height, p.channels);
    if (storage == Storage::Verbatim) {
        file.insert(file.end(), p.samples.begin(), p.samples.end());
        return file;
    }
    const std::size_t entries = static_cast<std::size_t>(p.height) * p.channels;
    file.resize(512 + 8 * entries, 0);
    for (int c = 0; c < p.channels; ++c)
        for (int j = 0; j < p.height; ++j) {
            const int y = fileRowOf(j, p.height, viewPerspective);
            const Bytes packets = encodeRow(p.planeRow(c, y));
            const std::size_t entry = static_cast<std::size_t>(c) * p.height + y;
            putBe32(file, 512 + 4 * entry, static_cast<std::uint32_t>(file.size()));
            putBe32(file, 512 + 4 * (entries + entry), static_cast<std::uint32_t>(packets.size()));
            file.insert(file.end(), packets.begin(), packets.end());
        }
    return file;
}

// ---- A host of the test's own -------------------------------------------

// Hands out the picture's rows in the bitmap's numbering, counts every call
// and records what the module passed.
struct TestHost {
    Picture picture;
    BitmapDesc desc{};
    Bytes buffer;

    std::int32_t prepareResult = 1;
    int getRowsFailOnCall = 0; // 1 = the first call; 0 = never
    std::int32_t getRowsResult = 0;
    std::function<void(TestHost &)> onPrepare; // runs after a successful prepare

    int prepares = 0, releases = 0;
    // The module's live blocks and open files as SaveRelease sees them.
    int blocksAtRelease = -1, filesAtRelease = -1;
    std::vector<std::int32_t> rowsAsked;
    std::vector<std::uint32_t> wordsSeen;
    std::vector<std::string> trouble; // arguments that were not as promised

    // What the conversion stores in the module's three words: tags for the
    // handle and the extra word, the buffer for the rows. A conversion may
    // leave the handle and the extra word alone, and the row buffer too
    // when there are no bytes to hand over.
    int handleTag = 0, extraTag = 0;
    bool storesHandles = true, givesRowBuffer = true;
    void *handle() { return storesHandles ? &handleTag : nullptr; }
    void *extra() { return storesHandles ? &extraTag : nullptr; }
    std::uint8_t *rowBuffer() { return givesRowBuffer ? buffer.data() : nullptr; }
    // Packed, so 4-byte aligned only when asked: hostSaveWord goes to the
    // conversion by address.
    alignas(4) FilterSaveArgs args{};

    TestHost(const Picture &p, std::int32_t viewPerspective) : picture(p) {
        desc.width = p.width;
        desc.height = p.height;
        desc.bitsPerPixel = 8 * p.channels;
        desc.viewPerspective = viewPerspective;
        buffer.assign(static_cast<std::size_t>(p.width) * p.channels + 1, 0);
    }
    void note(bool ok, const char *what) {
        if (!ok) trouble.push_back(what);
    }
};

std::int32_t SGI_CALL hostPrepare(BitmapDesc *bitmap, void **saveHandle, std::int32_t bits,
                                  std::uint32_t *word, std::uint8_t **rowData, std::int32_t one,
                                  void *value1, void *value2, void **extra) {
    auto &host = *static_cast<TestHost *>(value1);
    ++host.prepares;
    host.note(bitmap == &host.desc, "prepare: bitmap");
    host.note(bits == host.args.requestedBitsPerPixel, "prepare: requested bits");
    host.note(word == &host.args.hostSaveWord, "prepare: address of the host word");
    host.note(one == 1, "prepare: one");
    host.note(value2 == host.args.hostSaveValue2, "prepare: value 2");
    host.note(*saveHandle == nullptr && *rowData == nullptr && *extra == nullptr,
              "prepare: the three words start at zero");
    if (host.prepareResult != STATUS_OK) return host.prepareResult;
    if (host.storesHandles) {
        *saveHandle = host.handle();
        *extra = host.extra();
    }
    if (host.givesRowBuffer) *rowData = host.rowBuffer();
    *word = 0x600D;
    if (host.onPrepare) host.onPrepare(host);
    return STATUS_OK;
}

std::int32_t SGI_CALL hostGetRows(BitmapDesc *bitmap, void *saveHandle, std::uint8_t *rowData,
                                  std::int32_t rowNumber, std::int32_t rowCount, std::uint32_t word,
                                  void *value1, void *value2, void *extra) {
    auto &host = *static_cast<TestHost *>(value1);
    host.rowsAsked.push_back(rowNumber);
    host.wordsSeen.push_back(word);
    host.note(bitmap == &host.desc, "getRows: bitmap");
    host.note(saveHandle == host.handle() && extra == host.extra(), "getRows: handle, extra");
    host.note(rowData == host.rowBuffer(), "getRows: row buffer");
    host.note(rowCount == 1, "getRows: row count");
    host.note(value2 == host.args.hostSaveValue2, "getRows: value 2");
    // A host may change its word between calls; the module reads it anew.
    host.args.hostSaveWord = word + 1;
    if (static_cast<int>(host.rowsAsked.size()) == host.getRowsFailOnCall) return host.getRowsResult;
    const Picture &p = host.picture;
    if (rowNumber < 0 || rowNumber >= p.height) return 0;
    const int y = fileRowOf(rowNumber, p.height, host.desc.viewPerspective);
    for (int x = 0; x < p.width; ++x)
        for (int c = 0; c < p.channels; ++c) rowData[x * p.channels + c] = p.at(c, y, x);
    return STATUS_OK;
}

// The host of the save under way: SaveRelease is given no host value, and
// when preparation failed there is no handle to find it by.
TestHost *currentHost = nullptr;

std::int32_t SGI_CALL hostRelease(BitmapDesc *bitmap, void **saveHandle, std::uint32_t *word,
                                  std::uint8_t **rowData, void **extra) {
    TestHost &host = *currentHost;
    ++host.releases;
    host.blocksAtRelease = hostTestLiveBlocks();
    host.filesAtRelease = hostTestOpenHandles();
    host.note(bitmap == &host.desc, "release: bitmap");
    host.note(word == &host.args.hostSaveWord, "release: address of the host word");
    const bool prepared = host.prepareResult == STATUS_OK;
    host.note(*saveHandle == (prepared ? host.handle() : nullptr), "release: handle");
    host.note(*extra == (prepared ? host.extra() : nullptr), "release: extra");
    host.note(*rowData == (prepared ? host.rowBuffer() : nullptr), "release: row buffer");
    return 0; // not looked at
}

// The record as a host fills it, bound to `host`.
void bindArgs(TestHost &host, const std::string &path, std::int32_t bitsPerPixel,
              std::int32_t format) {
    currentHost = &host;
    FilterSaveArgs &a = host.args;
    a = FilterSaveArgs{};
    a.fileName = path.c_str();
    a.bitmap = &host.desc;
    a.requestedBitsPerPixel = bitsPerPixel;
    a.format = format;
    a.hostSaveWord = 0x5EED;
    a.hostSaveValue1 = &host;
    a.hostSaveValue2 = reinterpret_cast<void *>(std::uintptr_t{0xB0B});
    a.prepare = hostPrepare;
    a.release = hostRelease;
    a.getRows = hostGetRows;
}

std::int32_t runSave(TestHost &host, const std::string &path, Storage storage,
                     std::int32_t bitsPerPixel = -1) {
    bindArgs(host, path, bitsPerPixel < 0 ? 8 * host.picture.channels : bitsPerPixel,
             formatOf(storage));
    return module().save(&host.args);
}

std::string pathFor(const char *what) {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char &ch : name)
        if (ch == '/') ch = '_';
    return tempPath(name + "-" + what + ".sgi");
}

// ---- The whole file, byte for byte ----------------------------------------

using Kind = std::tuple<Storage, int /*bits*/, std::int32_t /*view perspective*/>;

class SaveKinds : public testing::TestWithParam<Kind> {
protected:
    void SetUp() override { hostTestReset(); }
    Storage storage() const { return std::get<0>(GetParam()); }
    int channels() const { return std::get<1>(GetParam()) / 8; }
    std::int32_t view() const { return std::get<2>(GetParam()); }
};

std::string kindName(const testing::TestParamInfo<Kind> &info) {
    auto [storage, bits, view] = info.param;
    return std::string(storage == Storage::Verbatim ? "Verbatim" : "Rle") + std::to_string(bits) +
           (view == ROWS_BOTTOM_UP ? "BottomUp" : "TopDown");
}

INSTANTIATE_TEST_SUITE_P(AllKinds, SaveKinds,
                         testing::Combine(testing::Values(Storage::Verbatim, Storage::Rle),
                                          testing::Values(8, 24, 32),
                                          testing::Values(ROWS_BOTTOM_UP, 0)),
                         kindName);

TEST_P(SaveKinds, WritesTheWholeFile) {
    for (auto [w, h] : {std::pair{5, 3}, std::pair{1, 1}, std::pair{1, 4}, std::pair{300, 4}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        hostTestReset();
        const Picture picture = makePicture(w, h, channels());
        TestHost host(picture, view());
        const std::string path =
            pathFor(("whole" + std::to_string(w) + "x" + std::to_string(h)).c_str());
        ASSERT_EQ(runSave(host, path, storage()), STATUS_OK);
        const Bytes file = readFile(path);
        const Bytes expected = expectedFile(storage(), picture, view());
        ASSERT_EQ(file.size(), expected.size());
        EXPECT_TRUE(file == expected);
        EXPECT_EQ(host.prepares, 1);
        EXPECT_EQ(host.releases, 1);
        // The tables are gone before SaveRelease; the plane row (and the
        // encoded row) and the file only after it.
        EXPECT_EQ(host.blocksAtRelease, storage() == Storage::Rle ? 2 : 1);
        EXPECT_EQ(host.filesAtRelease, 1);
        EXPECT_EQ(host.trouble, std::vector<std::string>{});
        // Every row once per channel, channel after channel, row 0 first.
        std::vector<std::int32_t> order;
        for (int c = 0; c < channels(); ++c)
            for (int j = 0; j < h; ++j) order.push_back(j);
        EXPECT_EQ(host.rowsAsked, order);
        // The host word as the conversion left it, then as the host changed it.
        for (std::size_t k = 0; k < host.wordsSeen.size(); ++k)
            EXPECT_EQ(host.wordsSeen[k], 0x600Du + k);
        EXPECT_NOTHING_LEFT();
    }
}

TEST_P(SaveKinds, LoadsBackThroughTheModule) {
    const Picture picture = makePicture(300, 5, channels());
    TestHost host(picture, view());
    const std::string path = pathFor("load");
    ASSERT_EQ(runSave(host, path, storage()), STATUS_OK);
    BitmapDesc desc = descFromProbe(path);
    LoadedRows got = loadAll(path, desc);
    ASSERT_EQ(got.status, STATUS_OK);
    ASSERT_EQ(got.rows.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const int y = got.rowNumbers[i];
        Bytes want;
        for (int x = 0; x < picture.width; ++x)
            for (int c = 0; c < picture.channels; ++c) want.push_back(picture.at(c, y, x));
        EXPECT_TRUE(got.rows[i] == want) << "file row " << y;
    }
    EXPECT_NOTHING_LEFT();
}

// Zero width or height: a header (and for run-length rows, tables of empty
// rows) and nothing reserved, so the header's reserved bytes stay zero.
TEST_P(SaveKinds, ZeroWidthOrHeight) {
    for (auto [w, h] : {std::pair{0, 3}, std::pair{5, 0}, std::pair{0, 0}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        hostTestReset();
        TestHost host(makePicture(w, h, channels()), view());
        const std::string path = pathFor(("empty" + std::to_string(w) + "x" + std::to_string(h)).c_str());
        ASSERT_EQ(runSave(host, path, storage()), STATUS_OK);
        Bytes expected = headerFor(storage(), w, h, channels());
        if (storage() == Storage::Rle && h > 0) {
            const std::size_t entries = static_cast<std::size_t>(h) * channels();
            expected.resize(512 + 8 * entries, 0);
            for (std::size_t e = 0; e < entries; ++e)
                putBe32(expected, 512 + 4 * e, static_cast<std::uint32_t>(expected.size()));
        }
        EXPECT_TRUE(readFile(path) == expected);
        EXPECT_EQ(host.rowsAsked.size(), static_cast<std::size_t>(h) * channels());
        EXPECT_EQ(host.releases, 1);
        EXPECT_NOTHING_LEFT();
    }
}

// ---- The 5 x 3 picture, spelled out ----------------------------------------

// Three channels, file rows bottom-up:
//   red    row 0  01 01 01 01 01   ->  05 01
//          row 1  01 02 03 04 05   ->  85 01 02 03 04 05
//          row 2  07 07 08 08 08   ->  02 07 03 08
//   green  every row 10 x 5        ->  05 10
//   blue   every row 20 21 21 21 22 -> 01 20 03 21 81 22
Picture fiveByThree() {
    Picture p{5, 3, 3, {}};
    const Bytes rows[3][3] = {{{1, 1, 1, 1, 1}, {1, 2, 3, 4, 5}, {7, 7, 8, 8, 8}},
                              {{16, 16, 16, 16, 16}, {16, 16, 16, 16, 16}, {16, 16, 16, 16, 16}},
                              {{32, 33, 33, 33, 34}, {32, 33, 33, 33, 34}, {32, 33, 33, 33, 34}}};
    for (const auto &plane : rows)
        for (const Bytes &row : plane) p.samples.insert(p.samples.end(), row.begin(), row.end());
    return p;
}

TEST(SaveFiveByThree, RunLengthTablesAndPacketsAsDelivered) {
    const Bytes packets[3][3] = {{{0x05, 0x01}, {0x85, 1, 2, 3, 4, 5}, {0x02, 0x07, 0x03, 0x08}},
                                 {{0x05, 0x10}, {0x05, 0x10}, {0x05, 0x10}},
                                 {{0x01, 0x20, 0x03, 0x21, 0x81, 0x22},
                                  {0x01, 0x20, 0x03, 0x21, 0x81, 0x22},
                                  {0x01, 0x20, 0x03, 0x21, 0x81, 0x22}}};
    // Starts per (channel, file row), and the order the rows lie in, for
    // each view perspective: bitmap row 0 is delivered first.
    struct View {
        std::int32_t perspective;
        std::uint32_t starts[9];
        int fileRowOrder[3];
    };
    const View views[] = {
        {ROWS_BOTTOM_UP, {584, 586, 592, 596, 598, 600, 602, 608, 614}, {0, 1, 2}},
        {0, {594, 588, 584, 600, 598, 596, 614, 608, 602}, {2, 1, 0}},
    };
    for (const View &v : views) {
        SCOPED_TRACE(v.perspective);
        hostTestReset();
        TestHost host(fiveByThree(), v.perspective);
        const std::string path = pathFor(v.perspective == ROWS_BOTTOM_UP ? "bu" : "td");
        ASSERT_EQ(runSave(host, path, Storage::Rle), STATUS_OK);
        const Bytes file = readFile(path);
        ASSERT_EQ(file.size(), 620u);
        EXPECT_TRUE(Bytes(file.begin(), file.begin() + 512) == headerFor(Storage::Rle, 5, 3, 3));
        Bytes rows;
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) {
                const int y = v.fileRowOrder[k];
                const std::size_t entry = 3 * c + y;
                EXPECT_EQ(be32(file, 512 + 4 * entry), v.starts[entry]) << "start " << entry;
                EXPECT_EQ(be32(file, 548 + 4 * entry), packets[c][y].size()) << "length " << entry;
                rows.insert(rows.end(), packets[c][y].begin(), packets[c][y].end());
            }
        EXPECT_TRUE(Bytes(file.begin() + 584, file.end()) == rows);
        EXPECT_NOTHING_LEFT();
    }
}

TEST(SaveFiveByThree, VerbatimPlanesInFileRowOrder) {
    for (std::int32_t view : {std::int32_t{ROWS_BOTTOM_UP}, 0}) {
        hostTestReset();
        TestHost host(fiveByThree(), view);
        const std::string path = pathFor(view == ROWS_BOTTOM_UP ? "bu" : "td");
        ASSERT_EQ(runSave(host, path, Storage::Verbatim), STATUS_OK);
        const Bytes file = readFile(path);
        ASSERT_EQ(file.size(), 512u + 45);
        // Red file row 2 is 07 07 08 08 08 whichever way the bitmap runs.
        EXPECT_TRUE(Bytes(file.begin() + 522, file.begin() + 527) == (Bytes{7, 7, 8, 8, 8}));
        EXPECT_TRUE(Bytes(file.begin() + 512 + 30, file.begin() + 512 + 35) ==
                    (Bytes{32, 33, 33, 33, 34}));
        EXPECT_NOTHING_LEFT();
    }
}

// ---- Refusals: nothing called, nothing written ------------------------------

struct Refusal {
    const char *name;
    std::int32_t width, height, bits, format, status;
};

const Refusal kRefusals[] = {
    {"Bits0", 5, 3, 0, SGI_RLE_FORMAT_ID, STATUS_BAD_BITS_PER_PIXEL},
    {"Bits16", 5, 3, 16, SGI_RLE_FORMAT_ID, STATUS_BAD_BITS_PER_PIXEL},
    {"Bits33", 5, 3, 33, SGI_VERBATIM_FORMAT_ID, STATUS_BAD_BITS_PER_PIXEL},
    {"BitsBeforeFormat", 5, 3, 12, 7, STATUS_BAD_BITS_PER_PIXEL},
    {"Format0", 5, 3, 24, 0, STATUS_NOT_THIS_FORMAT},
    {"Format141", 5, 3, 24, 141, STATUS_NOT_THIS_FORMAT},
    {"Format144", 5, 3, 8, 144, STATUS_NOT_THIS_FORMAT},
    {"NegativeWidth", -1, 3, 24, SGI_RLE_FORMAT_ID, STATUS_NOT_THIS_FORMAT},
    {"NegativeHeight", 5, -1, 24, SGI_VERBATIM_FORMAT_ID, STATUS_NOT_THIS_FORMAT},
    {"Width32768", 32768, 1, 8, SGI_RLE_FORMAT_ID, STATUS_NOT_THIS_FORMAT},
    {"Height32768", 1, 32768, 8, SGI_VERBATIM_FORMAT_ID, STATUS_NOT_THIS_FORMAT},
    {"Width65536", 65536, 1, 8, SGI_RLE_FORMAT_ID, STATUS_NOT_THIS_FORMAT},
    // 512 + 32767 x 32767 x 3 bytes of planes lie beyond signed 32-bit offsets.
    {"VerbatimPastOffsets", 32767, 32767, 24, SGI_VERBATIM_FORMAT_ID, STATUS_NOT_THIS_FORMAT},
    {"VerbatimJustPastOffsets", 32767, 21846, 24, SGI_VERBATIM_FORMAT_ID, STATUS_NOT_THIS_FORMAT},
};

class SaveRefusals : public testing::TestWithParam<Refusal> {};

INSTANTIATE_TEST_SUITE_P(Table, SaveRefusals, testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(SaveRefusals, BeforeAnythingIsCalledOrWritten) {
    const Refusal &r = GetParam();
    hostTestReset();
    TestHost host(Picture{}, ROWS_BOTTOM_UP);
    host.desc.width = r.width;
    host.desc.height = r.height;
    const std::string path = pathFor("refused");
    bindArgs(host, path, r.bits, r.format);
    EXPECT_EQ(module().save(&host.args), r.status);
    EXPECT_EQ(host.prepares, 0);
    EXPECT_EQ(host.releases, 0);
    EXPECT_FALSE(fileExists(path));
    for (int kind = 0; kind < HOST_CALL_KINDS; ++kind)
        EXPECT_EQ(hostTestCalls(static_cast<HostCall>(kind)), 0) << "host call kind " << kind;
    EXPECT_NOTHING_LEFT();
}

// Verbatim planes that end within the signed 32-bit offsets are not refused:
// 512 + 32767 x 21845 x 3 is below 2^31 - 1. The attempt is seen through a
// failing preparation, before anything is written.
TEST(SaveLimits, VerbatimPlanesWithinTheOffsetsAreAttempted) {
    hostTestReset();
    TestHost host(Picture{}, ROWS_BOTTOM_UP);
    host.desc.width = 32767;
    host.desc.height = 21845;
    host.prepareResult = 0;
    const std::string path = pathFor("largest");
    EXPECT_EQ(runSave(host, path, Storage::Verbatim, 24), 0);
    EXPECT_EQ(host.prepares, 1);
    EXPECT_EQ(host.releases, 1);
    EXPECT_FALSE(fileExists(path));
    EXPECT_NOTHING_LEFT();
}

// ---- The host's functions failing --------------------------------------------

class SaveHostResults : public testing::TestWithParam<std::tuple<Storage, std::int32_t>> {
protected:
    void SetUp() override { hostTestReset(); }
};

std::string resultName(const testing::TestParamInfo<std::tuple<Storage, std::int32_t>> &info) {
    const Storage storage = std::get<0>(info.param);
    const std::int32_t result = std::get<1>(info.param);
    return std::string(storage == Storage::Verbatim ? "Verbatim" : "Rle") +
           (result < 0 ? "Minus" : "") + std::to_string(result < 0 ? -result : result);
}

INSTANTIATE_TEST_SUITE_P(Results, SaveHostResults,
                         testing::Combine(testing::Values(Storage::Verbatim, Storage::Rle),
                                          testing::Values(0, 2, -3)),
                         resultName);

TEST_P(SaveHostResults, PrepareFailingComesBackUnchangedWithNoFile) {
    auto [storage, result] = GetParam();
    TestHost host(makePicture(5, 3, 3), ROWS_BOTTOM_UP);
    host.prepareResult = result;
    const std::string path = pathFor("prepare");
    EXPECT_EQ(runSave(host, path, storage), result);
    EXPECT_EQ(host.prepares, 1);
    EXPECT_EQ(host.releases, 1);
    EXPECT_EQ(host.blocksAtRelease, 0);
    EXPECT_EQ(host.filesAtRelease, 0);
    EXPECT_TRUE(host.rowsAsked.empty());
    EXPECT_EQ(host.trouble, std::vector<std::string>{});
    EXPECT_FALSE(fileExists(path));
    EXPECT_NOTHING_LEFT();
}

TEST_P(SaveHostResults, GetRowsFailingComesBackUnchanged) {
    auto [storage, result] = GetParam();
    // The second row, and the first row of the last channel.
    for (int failOn : {2, 7}) {
        SCOPED_TRACE(failOn);
        hostTestReset();
        TestHost host(makePicture(5, 3, 3), ROWS_BOTTOM_UP);
        host.getRowsFailOnCall = failOn;
        host.getRowsResult = result;
        const std::string path = pathFor(("rows" + std::to_string(failOn)).c_str());
        EXPECT_EQ(runSave(host, path, storage), result);
        EXPECT_EQ(host.rowsAsked.size(), static_cast<std::size_t>(failOn));
        EXPECT_EQ(host.releases, 1);
        EXPECT_EQ(host.trouble, std::vector<std::string>{});
        EXPECT_TRUE(fileExists(path)); // the partial file is the host's to remove
        EXPECT_NOTHING_LEFT();
    }
}

// What a save has written before its first row: the header, and the
// reserved area with the filler byte 0x30 at its far end (the tables for
// run-length storage, the planes for verbatim storage of several channels;
// one channel reserves nothing).
TEST(SaveReservation, IsWhatAFirstFailingRowLeaves) {
    struct Case {
        Storage storage;
        int channels;
        std::size_t reserved;
    };
    for (const Case &k : {Case{Storage::Rle, 1, 2 * 4 * 3}, Case{Storage::Rle, 4, 2 * 4 * 12},
                          Case{Storage::Verbatim, 3, 5 * 3 * 3}, Case{Storage::Verbatim, 4, 5 * 3 * 4},
                          Case{Storage::Verbatim, 1, 0}}) {
        SCOPED_TRACE(std::to_string(k.channels) + (k.storage == Storage::Rle ? " rle" : " verbatim"));
        hostTestReset();
        TestHost host(makePicture(5, 3, k.channels), ROWS_BOTTOM_UP);
        host.getRowsFailOnCall = 1;
        host.getRowsResult = 0;
        const std::string path = pathFor(("reserved" + std::to_string(k.channels)).c_str());
        EXPECT_EQ(runSave(host, path, k.storage), 0);
        Bytes expected = headerFor(k.storage, 5, 3, k.channels);
        expected.resize(512 + k.reserved, 0);
        if (k.reserved != 0) expected.back() = 0x30;
        EXPECT_TRUE(readFile(path) == expected);
        EXPECT_EQ(host.releases, 1);
        EXPECT_NOTHING_LEFT();
    }
}

TEST(SaveConversion, ChangingTheSizeIsRefusedBeforeTheFileIsCreated) {
    for (auto change : {+[](TestHost &h) { h.desc.width += 1; }, +[](TestHost &h) { h.desc.height -= 1; }}) {
        hostTestReset();
        TestHost host(makePicture(5, 3, 3), ROWS_BOTTOM_UP);
        host.onPrepare = change;
        const std::string path = pathFor("resized");
        EXPECT_EQ(runSave(host, path, Storage::Rle), STATUS_NOT_THIS_FORMAT);
        EXPECT_EQ(host.releases, 1);
        EXPECT_TRUE(host.rowsAsked.empty());
        EXPECT_FALSE(fileExists(path));
        EXPECT_NOTHING_LEFT();
    }
}

std::int32_t SGI_CALL prepareWithoutBuffer(BitmapDesc *bitmap, void **saveHandle,
                                           std::int32_t bits, std::uint32_t *word,
                                           std::uint8_t **rowData, std::int32_t one, void *value1,
                                           void *value2, void **extra) {
    const std::int32_t result =
        hostPrepare(bitmap, saveHandle, bits, word, rowData, one, value1, value2, extra);
    *rowData = nullptr;
    return result;
}

TEST(SaveConversion, NoRowBufferIsOutOfMemoryBeforeTheFileIsCreated) {
    hostTestReset();
    TestHost host(makePicture(5, 3, 1), ROWS_BOTTOM_UP);
    const std::string path = pathFor("nobuffer");
    bindArgs(host, path, 8, SGI_RLE_FORMAT_ID);
    host.args.prepare = prepareWithoutBuffer;
    EXPECT_EQ(module().save(&host.args), STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(host.releases, 1);
    EXPECT_TRUE(host.rowsAsked.empty());
    EXPECT_FALSE(fileExists(path));
    EXPECT_NOTHING_LEFT();
}

// The conversion needs to set only the row buffer: the handle and the
// extra word are the host's to use or not, and an empty picture has no row
// bytes to hand over.
TEST(SaveConversion, OnlyTheRowBufferIsRequired) {
    struct Case {
        std::int32_t width, height;
        bool givesRowBuffer;
    };
    for (const Case &k : {Case{5, 3, true}, Case{0, 3, false}, Case{5, 0, false}}) {
        for (Storage storage : {Storage::Verbatim, Storage::Rle}) {
            SCOPED_TRACE(std::to_string(k.width) + "x" + std::to_string(k.height));
            hostTestReset();
            const Picture picture = makePicture(k.width, k.height, 3);
            TestHost host(picture, ROWS_BOTTOM_UP);
            host.storesHandles = false;
            host.givesRowBuffer = k.givesRowBuffer;
            const std::string path = pathFor("unkept");
            ASSERT_EQ(runSave(host, path, storage), STATUS_OK);
            EXPECT_TRUE(readFile(path) == expectedFile(storage, picture, ROWS_BOTTOM_UP));
            EXPECT_EQ(host.rowsAsked.size(), static_cast<std::size_t>(k.height) * 3);
            EXPECT_EQ(host.trouble, std::vector<std::string>{});
            EXPECT_NOTHING_LEFT();
        }
    }
}

// The header's channels follow requestedBitsPerPixel, whatever the
// descriptor's own depth: SavePrepare need not change the descriptor.
TEST(SaveHeader, ChannelsFollowTheRequestedDepth) {
    for (std::int32_t descriptorBits : {0, 8, 24, 32}) {
        for (int channels : {1, 3, 4}) {
            SCOPED_TRACE(std::to_string(descriptorBits) + " bits in the descriptor, " +
                         std::to_string(channels) + " channels asked for");
            hostTestReset();
            const Picture picture = makePicture(4, 2, channels);
            TestHost host(picture, ROWS_BOTTOM_UP);
            host.desc.bitsPerPixel = descriptorBits;
            const std::string path = pathFor("depth");
            ASSERT_EQ(runSave(host, path, Storage::Rle, 8 * channels), STATUS_OK);
            EXPECT_TRUE(readFile(path) == expectedFile(Storage::Rle, picture, ROWS_BOTTOM_UP));
            EXPECT_EQ(host.desc.bitsPerPixel, descriptorBits);
            EXPECT_NOTHING_LEFT();
        }
    }
}

// ---- Every kernel service failed in turn ---------------------------------------

class SaveFaults : public SaveKinds {};

INSTANTIATE_TEST_SUITE_P(AllKinds, SaveFaults,
                         testing::Combine(testing::Values(Storage::Verbatim, Storage::Rle),
                                          testing::Values(8, 24, 32),
                                          testing::Values(ROWS_BOTTOM_UP)),
                         kindName);

TEST_P(SaveFaults, EveryAllocationWriteSeekAndTheCreate) {
    const Picture picture = makePicture(7, 3, channels());
    const Bytes expected = expectedFile(storage(), picture, ROWS_BOTTOM_UP);
    const bool rle = storage() == Storage::Rle;
    const int rows = 3 * channels();

    // A clean run, to count the calls of each kind.
    {
        TestHost host(picture, ROWS_BOTTOM_UP);
        ASSERT_EQ(runSave(host, pathFor("clean"), storage()), STATUS_OK);
    }
    const int allocs = hostTestCalls(HOST_CALL_ALLOC);
    const int writes = hostTestCalls(HOST_CALL_WRITE);
    const int seeks = hostTestCalls(HOST_CALL_SEEK);
    EXPECT_EQ(hostTestCalls(HOST_CALL_OPEN), 1);
    // The plane row; for run-length storage two tables, the encoded row and
    // a literal block for each row.
    EXPECT_EQ(allocs, rle ? 4 + rows : 1);
    // Verbatim with more than one channel reserves its planes with one
    // seek and one write; run-length storage reserves its tables, asks
    // its position before every row and seeks back for the tables.
    const bool reserves = !rle && channels() > 1;
    EXPECT_EQ(writes, rle ? 1 + 1 + rows + 2 : 1 + (reserves ? 1 : 0) + rows);
    EXPECT_EQ(seeks, rle ? 1 + rows + 1 : (reserves ? 1 : 0) + rows);

    struct Fault {
        HostCall kind;
        int count;
        const char *name;
    };
    for (const Fault &f : {Fault{HOST_CALL_ALLOC, allocs, "allocation"},
                           Fault{HOST_CALL_WRITE, writes, "write"},
                           Fault{HOST_CALL_SEEK, seeks, "seek"},
                           Fault{HOST_CALL_OPEN, 1, "create"}}) {
        for (int n = 1; n <= f.count; ++n) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(n));
            hostTestReset();
            hostTestFailNth(f.kind, n);
            TestHost host(picture, ROWS_BOTTOM_UP);
            const std::string path = pathFor((std::string(f.name) + std::to_string(n)).c_str());
            const std::int32_t status = runSave(host, path, storage());
            // The verbatim reservation is a convenience: failing it changes
            // nothing.
            const bool harmless = reserves && ((f.kind == HOST_CALL_SEEK && n == 1) ||
                                               (f.kind == HOST_CALL_WRITE && n == 2));
            std::int32_t want = f.kind == HOST_CALL_ALLOC   ? STATUS_OUT_OF_MEMORY
                                : f.kind == HOST_CALL_OPEN  ? STATUS_CREATE_FAILED
                                                            : STATUS_WRITE_FAILED;
            if (harmless) want = STATUS_OK;
            EXPECT_EQ(status, want);
            if (harmless) {
                EXPECT_TRUE(readFile(path) == expected);
            }
            EXPECT_EQ(fileExists(path), f.kind != HOST_CALL_OPEN);
            EXPECT_EQ(host.releases, 1);
            EXPECT_NOTHING_LEFT();
        }
    }
}

// ---- Offsets the loader can reach ------------------------------------------------

// A run-length row must end within the offsets a seek can name, or the file
// would not load again. The host's file is made to seem that large: the
// first row's position (the save's second seek, after the reservation) is
// reported as the case's.
TEST(SaveOffsets, RunLengthRowEndingPast2GiBIsRefused) {
    const Picture picture = makePicture(6, 2, 3);
    const std::string path = pathFor("far");
    std::uint32_t length; // of the first row written: channel 0 of bitmap row 0
    {
        hostTestReset();
        TestHost host(picture, ROWS_BOTTOM_UP);
        ASSERT_EQ(runSave(host, path, Storage::Rle), STATUS_OK);
        length = be32(readFile(path), 512 + 4 * 2 * 3);
        ASSERT_GT(length, 0u);
    }
    const struct {
        std::uint32_t position;
        std::int32_t status;
    } cases[] = {{0x7FFFFFFF - length, STATUS_OK},
                 {0x7FFFFFFF - length + 1, STATUS_NOT_THIS_FORMAT},
                 {0x7FFFFFFF, STATUS_NOT_THIS_FORMAT}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.position);
        hostTestReset();
        hostTestReportSeekNth(2, static_cast<std::int32_t>(c.position));
        TestHost host(picture, ROWS_BOTTOM_UP);
        EXPECT_EQ(runSave(host, path, Storage::Rle), c.status);
        if (c.status == STATUS_OK) {
            EXPECT_EQ(be32(readFile(path), 512), c.position);
        }
        EXPECT_EQ(host.releases, 1);
        EXPECT_NOTHING_LEFT();
    }
}

// ---- Misc -----------------------------------------------------------------------

TEST(SaveFile, ReplacesALongerFile) {
    hostTestReset();
    const std::string path = pathFor("replace");
    writeFile(path, Bytes(5000, 0xAB));
    const Picture picture = makePicture(5, 3, 4);
    TestHost host(picture, ROWS_BOTTOM_UP);
    ASSERT_EQ(runSave(host, path, Storage::Rle), STATUS_OK);
    EXPECT_TRUE(readFile(path) == expectedFile(Storage::Rle, picture, ROWS_BOTTOM_UP));
    EXPECT_NOTHING_LEFT();
}

// ---- The toolkit's conversion -------------------------------------------------

struct Conversion {
    const char *name;
    int from, to;
    Bytes src, dst; // two pixels
};

const Conversion kConversions[] = {
    {"GreyToRgb", 1, 3, {0x00, 0xC8}, {0x00, 0x00, 0x00, 0xC8, 0xC8, 0xC8}},
    {"GreyToRgba", 1, 4, {0x11, 0xFF}, {0x11, 0x11, 0x11, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    // (77 R + 150 G + 29 B + 128) >> 8
    {"RgbToGrey", 3, 1, {255, 0, 0, 10, 200, 30}, {77, (77 * 10 + 150 * 200 + 29 * 30 + 128) >> 8}},
    {"RgbaToGrey", 4, 1, {0, 0, 255, 9, 255, 255, 255, 0}, {29, 255}},
    {"RgbToRgba", 3, 4, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
    {"RgbaToRgb", 4, 3, {1, 2, 3, 9, 4, 5, 6, 0}, {1, 2, 3, 4, 5, 6}},
    {"RgbaToRgba", 4, 4, {1, 2, 3, 9, 4, 5, 6, 0}, {1, 2, 3, 9, 4, 5, 6, 0}},
};

class ConvertRow : public testing::TestWithParam<Conversion> {};

INSTANTIATE_TEST_SUITE_P(Table, ConvertRow, testing::ValuesIn(kConversions),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(ConvertRow, BringsPixelsToTheDepth) {
    const Conversion &c = GetParam();
    Bytes dst(c.dst.size() + 1, 0xEE);
    toolkit::convertRow(c.src.data(), c.from, dst.data(), c.to, 2);
    EXPECT_EQ(dst.back(), 0xEE) << "wrote past the row";
    dst.pop_back();
    EXPECT_EQ(dst, c.dst);
}

} // namespace
