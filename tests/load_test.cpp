// fltLoad on well-formed files: the rows, their numbers and flags, the
// descriptor afterwards, the callback's say, and every failure of a host
// service on the way.
#include <algorithm>
#include <tuple>

#include "sgi_host_kernel.h"
#include "support.h"

using namespace testing_support;

namespace {

enum class Storage { Verbatim, Rle };

const char *name(Storage s) { return s == Storage::Verbatim ? "Verbatim" : "Rle"; }

Bytes makeFile(Storage storage, const Planes &planes, int bytesPerChannel) {
    return storage == Storage::Verbatim ? makeVerbatimFile(planes, bytesPerChannel)
                                        : makeRleFileFromPlanes(planes, bytesPerChannel);
}

// The interleaved row y as the host must receive it: channel c of pixel x at
// x * channels + c, two-byte samples brought to (v + 128) / 257.
Bytes expectedRow(Planes &planes, int y, int bytesPerChannel) {
    Bytes row;
    for (int x = 0; x < planes.width; ++x)
        for (int c = 0; c < planes.channels; ++c) {
            std::uint32_t v = planes.at(c, y, x);
            row.push_back(static_cast<std::uint8_t>(bytesPerChannel == 2 ? (v + 128) / 257 : v));
        }
    return row;
}

// ---- Both storage kinds, 1, 3 and 4 channels, 1 and 2 bytes a sample ----

using Kind = std::tuple<Storage, int /*channels*/, int /*bytes per channel*/>;

class LoadKinds : public testing::TestWithParam<Kind> {
protected:
    void SetUp() override { hostTestReset(); }
    Storage storage() const { return std::get<0>(GetParam()); }
    int channels() const { return std::get<1>(GetParam()); }
    int bytesPerChannel() const { return std::get<2>(GetParam()); }
    std::string file(int width, int height, Planes *planes = nullptr, std::uint32_t seed = 3) {
        Planes p = makePlanes(width, height, channels(), seed, bytesPerChannel());
        std::string base = testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char &ch : base)
            if (ch == '/') ch = '_';
        std::string path = tempPath(base + "-" + std::to_string(width) + "x" +
                                    std::to_string(height) + ".sgi");
        writeFile(path, makeFile(storage(), p, bytesPerChannel()));
        if (planes) *planes = p;
        return path;
    }
};

std::string kindName(const testing::TestParamInfo<Kind> &info) {
    auto [storage, channels, bpc] = info.param;
    return std::string(name(storage)) + std::to_string(channels) + "x" + std::to_string(8 * bpc);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, LoadKinds,
                         testing::Combine(testing::Values(Storage::Verbatim, Storage::Rle),
                                          testing::Values(1, 3, 4), testing::Values(1, 2)),
                         kindName);

TEST_P(LoadKinds, DeliversRowsTopDownWithFlagsAndRewritesTheDescriptor) {
    Planes planes;
    std::string path = file(5, 3, &planes);
    BitmapDesc desc = descFromProbe(path);
    ASSERT_EQ(desc.bitsPerPixel, 8 * channels());

    LoadedRows got = loadAll(path, desc);
    ASSERT_EQ(got.status, STATUS_OK);
    ASSERT_EQ(got.rowNumbers, (std::vector<std::int32_t>{2, 1, 0}));
    EXPECT_EQ(got.flags, (std::vector<std::int32_t>{7, 3, 11}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(got.rows[i], expectedRow(planes, 2 - i, bytesPerChannel())) << "row " << 2 - i;

    EXPECT_EQ(desc.width, 5);
    EXPECT_EQ(desc.height, 3);
    EXPECT_EQ(desc.bitsPerPixel, 8 * channels());
    EXPECT_EQ(desc.viewPerspective, ROWS_BOTTOM_UP);
    EXPECT_EQ(desc.colorOrder, COLOR_ORDER_RGB);
    // Lines of 5 pixels padded to 4 bytes: 8, 16 or 20 bytes, three of them.
    const std::int32_t line[] = {0, 8, 0, 16, 20};
    EXPECT_EQ(desc.sizeBytes, 3 * line[channels()]);
    EXPECT_EQ(desc.palette, channels() == 1 ? hostDefaultPalette(8) : kUnsetPalette);
    EXPECT_NOTHING_LEFT();
}

TEST_P(LoadKinds, WideImageOfManyPackets) {
    Planes planes;
    std::string path = file(300, 4, &planes, 11);
    BitmapDesc desc = descFromProbe(path);
    LoadedRows got = loadAll(path, desc);
    ASSERT_EQ(got.status, STATUS_OK);
    ASSERT_EQ(got.rows.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got.rows[i], expectedRow(planes, 3 - i, bytesPerChannel()));
    EXPECT_NOTHING_LEFT();
}

TEST_P(LoadKinds, OneRowCarriesAllFlags) {
    std::string path = file(4, 1);
    BitmapDesc desc = descFromProbe(path);
    LoadedRows got = loadAll(path, desc);
    EXPECT_EQ(got.status, STATUS_OK);
    EXPECT_EQ(got.flags, (std::vector<std::int32_t>{15}));
    EXPECT_NOTHING_LEFT();
}

TEST_P(LoadKinds, NoRowsAtAll) {
    for (auto [width, height] : {std::pair{5, 0}, std::pair{0, 0}}) {
        std::string path = file(width, height);
        BitmapDesc desc = descFromProbe(path);
        LoadedRows got = loadAll(path, desc);
        EXPECT_EQ(got.status, STATUS_OK);
        EXPECT_TRUE(got.rows.empty());
        EXPECT_EQ(desc.viewPerspective, ROWS_BOTTOM_UP);
        EXPECT_NOTHING_LEFT();
    }
}

// The rows are empty, and so are their buffers: the kernel is asked for
// blocks of 0 bytes, and a null answer fails the load.
TEST_P(LoadKinds, ZeroWidthRowsAreStillDelivered) {
    std::string path = file(0, 2);
    BitmapDesc desc = descFromProbe(path);
    LoadedRows got;
    const std::vector<std::int32_t> sizes = blockSizesAskedFor([&] { got = loadAll(path, desc); });
    EXPECT_EQ(got.status, STATUS_OK);
    EXPECT_EQ(got.rowNumbers, (std::vector<std::int32_t>{1, 0}));
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes[0], 0) << "the row buffer";
    BitmapDesc again = descFromProbe(path);
    hostTestReset();
    hostTestFailNth(HOST_CALL_ALLOC, 1);
    EXPECT_EQ(loadAll(path, again).status, STATUS_OUT_OF_MEMORY);
    EXPECT_NOTHING_LEFT();
}

// A callback may call the module for another file: the module keeps
// nothing of a call that another call could disturb.
TEST(LoadCallbacks, MayLoadAnotherFile) {
    Planes outerPlanes = makePlanes(4, 3, 3, 7), innerPlanes = makePlanes(6, 2, 1, 8);
    const std::string outer = tempPath("outer.sgi"), inner = tempPath("inner.sgi");
    writeFile(outer, makeRleFileFromPlanes(outerPlanes));
    writeFile(inner, makeVerbatimFile(innerPlanes));
    BitmapDesc outerDesc = descFromProbe(outer);
    std::vector<Bytes> outerRows;
    int innerLoads = 0;
    const std::int32_t status = toolkit::loadRows(
        module(), outer.c_str(), outerDesc, [&](const std::uint8_t *row, std::int32_t rowNumber, std::int32_t) {
            BitmapDesc innerDesc = descFromProbe(inner);
            LoadedRows got = loadAll(inner, innerDesc);
            EXPECT_EQ(got.status, STATUS_OK);
            EXPECT_EQ(got.rows, (std::vector<Bytes>{expectedRow(innerPlanes, 1, 1), expectedRow(innerPlanes, 0, 1)}));
            ++innerLoads;
            EXPECT_EQ(Bytes(row, row + 12), expectedRow(outerPlanes, rowNumber, 1));
            outerRows.emplace_back(row, row + 12);
            return 1;
        });
    EXPECT_EQ(status, STATUS_OK);
    EXPECT_EQ(innerLoads, 3);
    EXPECT_EQ(outerRows.size(), 3u);
    EXPECT_NOTHING_LEFT();
}

TEST_P(LoadKinds, CallbackResultOnSecondRowEndsTheLoad) {
    std::string path = file(5, 3);
    for (std::int32_t stop : {0, 2, -3}) {
        BitmapDesc desc = descFromProbe(path);
        LoadedRows got = loadAll(path, desc, 2, stop);
        EXPECT_EQ(got.status, stop);
        EXPECT_EQ(got.rows.size(), 2u);
        EXPECT_NOTHING_LEFT();
    }
}

// Fail each allocation, each read, each seek and the open of a whole load in turn: the
// status says which, the rows delivered before stay a prefix of the whole
// picture, and nothing stays live.
TEST_P(LoadKinds, EveryHostFailureIsAStatusAndLeavesNothing) {
    std::string path = file(6, 4);
    BitmapDesc desc = descFromProbe(path);
    hostTestReset();
    LoadedRows whole = loadAll(path, desc);
    ASSERT_EQ(whole.status, STATUS_OK);
    const struct {
        HostCall kind;
        std::int32_t status, calls;
    } faults[] = {{HOST_CALL_ALLOC, STATUS_OUT_OF_MEMORY, hostTestCalls(HOST_CALL_ALLOC)},
                  {HOST_CALL_READ, STATUS_READ_FAILED, hostTestCalls(HOST_CALL_READ)},
                  // A failed seek would leave the read at the wrong place.
                  {HOST_CALL_SEEK, STATUS_READ_FAILED, hostTestCalls(HOST_CALL_SEEK)},
                  {HOST_CALL_OPEN, STATUS_OPEN_FAILED, hostTestCalls(HOST_CALL_OPEN)}};
    for (auto fault : faults) {
        const std::int32_t calls = fault.calls;
        ASSERT_GT(calls, 0);
        for (std::int32_t n = 1; n <= calls + 1; ++n) {
            BitmapDesc d = descFromProbe(path);
            hostTestReset();
            hostTestFailNth(fault.kind, n);
            LoadedRows got = loadAll(path, d);
            SCOPED_TRACE(testing::Message() << "host call kind " << fault.kind << ", call " << n);
            EXPECT_EQ(got.status, n <= calls ? fault.status : STATUS_OK);
            ASSERT_LE(got.rows.size(), whole.rows.size());
            for (std::size_t i = 0; i < got.rows.size(); ++i) EXPECT_EQ(got.rows[i], whole.rows[i]);
            if (n <= calls) {
                EXPECT_EQ(d.palette, channels() == 1 ? hostDefaultPalette(8) : kUnsetPalette);
            }
            EXPECT_NOTHING_LEFT();
            hostTestReset(); // disarms a fault that did not fire
        }
    }
}

// Each load makes one seek and one read per row and channel and reads the
// run-length tables once, straight after the header.
TEST_P(LoadKinds, OneSeekAndOneReadPerRowAndChannel) {
    std::string path = file(7, 5);
    BitmapDesc desc = descFromProbe(path);
    hostTestReset();
    ASSERT_EQ(loadAll(path, desc).status, STATUS_OK);
    const int rowReads = 5 * channels();
    EXPECT_EQ(hostTestCalls(HOST_CALL_SEEK), rowReads);
    EXPECT_EQ(hostTestCalls(HOST_CALL_READ), 1 + rowReads + (storage() == Storage::Rle ? 2 : 0));
    EXPECT_EQ(hostTestCalls(HOST_CALL_ALLOC), storage() == Storage::Rle ? 5 : 2);
    EXPECT_NOTHING_LEFT();
}

// ---- The arriving descriptor ----------------------------------------

TEST(LoadDescriptor, BitsPerPixelOtherThan8_24_32RefusedBeforeOpening) {
    std::string path = tempPath("bpp.sgi");
    writeFile(path, makeVerbatimFile(makePlanes(5, 3, 3)));
    for (std::int32_t bpp : {0, 16, 40, -24, 25}) {
        BitmapDesc desc = descFromProbe(path);
        desc.bitsPerPixel = bpp;
        hostTestReset();
        LoadedRows got = loadAll(path, desc);
        EXPECT_EQ(got.status, STATUS_BAD_BITS_PER_PIXEL) << bpp;
        EXPECT_EQ(hostTestCalls(HOST_CALL_OPEN), 0);
        EXPECT_EQ(desc.palette, kUnsetPalette);
        EXPECT_NOTHING_LEFT();
    }
}

TEST(LoadDescriptor, PaletteIsSetBeforeTheFileIsLookedAt) {
    std::string path = tempPath("grey.sgi");
    writeFile(path, makeVerbatimFile(makePlanes(5, 3, 1)));
    BitmapDesc desc = descFromProbe(path);
    FilterLoadArgs args{};
    args.bitmap = &desc;
    EXPECT_EQ(module().load(&args), STATUS_NO_FILE_NAME);
    EXPECT_EQ(desc.palette, hostDefaultPalette(8));

    desc = descFromProbe(path);
    LoadedRows got = loadAll(tempPath("no-such-file.sgi"), desc);
    EXPECT_EQ(got.status, STATUS_OPEN_FAILED);
    EXPECT_EQ(desc.palette, hostDefaultPalette(8));
    EXPECT_NOTHING_LEFT();
}

// ---- Run-length rows that lean on what the channel row held ----------

TEST(LoadRle, ShortEntriesKeepWhatThePreviousRowOrChannelLeft) {
    // Three channels, two rows, width 3; entry c x 2 + y. Row 1 is decoded
    // first: channel 0, 1, 2, then row 0.
    const std::vector<Bytes> rows = {
        {0x03, 0x10},       // c0 y0
        {0x03, 0xA0},       // c0 y1
        {},                 // c1 y0: length 0 keeps c0 y0
        {0x7F},             // c1 y1: length 1 keeps c0 y1
        {0x81, 0x55, 0x00}, // c2 y0: one byte; the rest as c1 y0 left it
        {0x83, 1, 2, 3},    // c2 y1
    };
    std::string path = tempPath("short-entries.sgi");
    writeFile(path, makeRleFile(3, 2, 3, rows));
    BitmapDesc desc = descFromProbe(path);
    LoadedRows got = loadAll(path, desc);
    ASSERT_EQ(got.status, STATUS_OK);
    ASSERT_EQ(got.rows.size(), 2u);
    EXPECT_EQ(got.rows[0], (Bytes{0xA0, 0xA0, 1, 0xA0, 0xA0, 2, 0xA0, 0xA0, 3}));
    EXPECT_EQ(got.rows[1], (Bytes{0x10, 0x10, 0x55, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10}));
    EXPECT_NOTHING_LEFT();
}

TEST(LoadRle, RowsOfOtherWritersLoad) {
    // Terminating zeros, mixed runs and literals, and one stored row shared
    // by two entries (rows 0 and 2), as other writers produce them.
    std::string path = tempPath("other-writer.sgi");
    Bytes file = makeRleFile(4, 3, 1, {{0x01, 0x77}, {0x02, 0x11, 0x82, 0x22, 0x33, 0x00},
                                       {0x04, 0x99, 0x00}});
    const std::size_t starts = 512, lengths = 512 + 3 * 4;
    std::copy_n(file.begin() + starts + 8, 4, file.begin() + starts);
    std::copy_n(file.begin() + lengths + 8, 4, file.begin() + lengths);
    writeFile(path, file);
    BitmapDesc desc = descFromProbe(path);
    LoadedRows got = loadAll(path, desc);
    ASSERT_EQ(got.status, STATUS_OK);
    EXPECT_EQ(got.rows, (std::vector<Bytes>{{0x99, 0x99, 0x99, 0x99},
                                            {0x11, 0x11, 0x22, 0x33},
                                            {0x99, 0x99, 0x99, 0x99}}));

    std::string narrow = tempPath("one-pixel.sgi");
    writeFile(narrow, makeRleFile(1, 1, 3, {{0x81, 0x0A, 0x00}, {0x81, 0x0B, 0x00}, {0x81, 0x0C, 0x00}}));
    desc = descFromProbe(narrow);
    got = loadAll(narrow, desc);
    ASSERT_EQ(got.status, STATUS_OK);
    EXPECT_EQ(got.rows, (std::vector<Bytes>{{0x0A, 0x0B, 0x0C}}));
    EXPECT_NOTHING_LEFT();
}

TEST(LoadRle, SixteenBitRowOfOddLengthIgnoresTheLastByte) {
    // Run of three 0xFFFF then a literal 0x0000, 0x8000, then a stray byte.
    Bytes row = {0x00, 0x03, 0xFF, 0xFF, 0x00, 0x82, 0x00, 0x00, 0x80, 0x00, 0x83};
    std::string path = tempPath("odd16.sgi");
    writeFile(path, makeRleFile(5, 1, 1, {row}, 2));
    BitmapDesc desc = descFromProbe(path);
    LoadedRows got = loadAll(path, desc);
    ASSERT_EQ(got.status, STATUS_OK);
    EXPECT_EQ(got.rows, (std::vector<Bytes>{{255, 255, 255, 0, 128}}));
    EXPECT_NOTHING_LEFT();
}

// ---- The toolkit's bitmap --------------------------------------------

TEST(LoadBitmap, EitherViewPerspectiveHoldsTheSamePicture) {
    Planes planes = makePlanes(6, 4, 3, 5);
    for (Storage storage : {Storage::Verbatim, Storage::Rle}) {
        std::string path = tempPath(std::string("bitmap-") + name(storage) + ".sgi");
        writeFile(path, makeFile(storage, planes, 1));
        for (std::int32_t perspective : {std::int32_t{ROWS_BOTTOM_UP}, 0}) {
            toolkit::Bitmap bitmap;
            ASSERT_EQ(toolkit::loadBitmap(module(), path.c_str(), bitmap, perspective), STATUS_OK);
            EXPECT_EQ(bitmap.desc.viewPerspective, perspective);
            for (int fromTop = 0; fromTop < 4; ++fromTop) {
                const std::uint8_t *r = bitmap.row(bitmap.rowFromTop(fromTop));
                EXPECT_EQ(Bytes(r, r + bitmap.stride()), expectedRow(planes, 3 - fromTop, 1))
                    << name(storage) << " perspective " << perspective << " row " << fromTop;
            }
            EXPECT_NOTHING_LEFT();
        }
    }
}

TEST(LoadBitmap, PictureLargerThanTheProcessIsAStatus) {
    std::string path = tempPath("huge-bitmap.sgi");
    writeFile(path, makeHeader({.xsize = 32767, .ysize = 32767, .zsize = 4}));
    toolkit::Bitmap bitmap;
    EXPECT_EQ(toolkit::loadBitmap(module(), path.c_str(), bitmap), STATUS_OUT_OF_MEMORY);
    EXPECT_NOTHING_LEFT();
}

} // namespace
