// fltInfo on a handle the host opened: what it writes into ImageFileInfo,
// what it refuses, and what it leaves alone.
#include <cstring>
#include <string>

#include "sgi_host_kernel.h"
#include "support.h"

using namespace testing_support;

namespace {

constexpr std::uint8_t kPattern = 0xA5;

// The record a host hands over, filled with a pattern so that every byte the
// probe did not write can be told from one it did.
ImageFileInfo patternedInfo() {
    ImageFileInfo info;
    std::memset(&info, kPattern, sizeof info);
    return info;
}

bool untouched(const ImageFileInfo &info) {
    const auto *p = reinterpret_cast<const std::uint8_t *>(&info);
    for (std::size_t i = 0; i < sizeof info; ++i)
        if (p[i] != kPattern) return false;
    return true;
}

// Writes the bytes to a file, opens it as a host does and probes the handle.
// The probe must leave the handle open; where it left the position goes to
// *position.
struct Probed {
    std::int32_t status;
    std::int32_t position;
};

Probed probeBytes(const std::string &name, const Bytes &bytes, ImageFileInfo *info) {
    std::string path = tempPath(name);
    writeFile(path, bytes);
    std::int32_t handle = hostFileOpen(path.c_str(), HOST_O_BINARY, HOST_S_IREAD);
    EXPECT_GE(handle, 0) << path;
    FilterInfoArgs args;
    std::memset(&args, kPattern, sizeof args);
    args.fileHandle = handle;
    args.info = info;
    Probed result{module().info(&args), -1};
    EXPECT_EQ(hostTestOpenHandles(), 1) << "the probe closed the host's handle";
    result.position = hostFileSeek(handle, 0, HOST_SEEK_CUR);
    hostFileClose(handle);
    return result;
}

Bytes header(const HeaderFields &fields) { return makeHeader(fields); }

// ---- Accepted headers: every field of the record ----------------------

struct Accepted {
    const char *name;
    HeaderFields fields;
    std::int32_t format, width, height, bitsPerPixel, sizeBytes;
    const char *compression;
};
void PrintTo(const Accepted &c, std::ostream *os) { *os << c.name; }

const Accepted kAccepted[] = {
    {"Verbatim24", {.storage = 0, .dimension = 3, .xsize = 5, .ysize = 3, .zsize = 3},
     SGI_VERBATIM_FORMAT_ID, 5, 3, 24, 48, "None"},
    {"Rle24", {.storage = 1, .dimension = 3, .xsize = 5, .ysize = 3, .zsize = 3},
     SGI_RLE_FORMAT_ID, 5, 3, 24, 48, "Run Length"},
    {"Verbatim8", {.storage = 0, .dimension = 2, .xsize = 7, .ysize = 2, .zsize = 1},
     SGI_VERBATIM_FORMAT_ID, 7, 2, 8, 16, "None"},
    {"Rle32", {.storage = 1, .dimension = 3, .xsize = 3, .ysize = 4, .zsize = 4},
     SGI_RLE_FORMAT_ID, 3, 4, 32, 48, "Run Length"},
    // Two bytes a channel pass; bits per pixel is still zsize x 8.
    {"TwoBytesPerChannel", {.storage = 0, .bytesPerChannel = 2, .dimension = 3, .xsize = 5, .ysize = 3, .zsize = 3},
     SGI_VERBATIM_FORMAT_ID, 5, 3, 24, 48, "None"},
    {"TwoBytesPerChannelRle", {.storage = 1, .bytesPerChannel = 2, .dimension = 3, .xsize = 2, .ysize = 2, .zsize = 4},
     SGI_RLE_FORMAT_ID, 2, 2, 32, 16, "Run Length"},
    // Dimension 1 is accepted and ysize and zsize are used as they stand.
    {"Dimension1", {.storage = 0, .dimension = 1, .xsize = 6, .ysize = 2, .zsize = 3},
     SGI_VERBATIM_FORMAT_ID, 6, 2, 24, 40, "None"},
    // Any zsize the check lets through is reported: 2 and 5 channels.
    {"TwoChannels", {.storage = 0, .dimension = 3, .xsize = 3, .ysize = 1, .zsize = 2},
     SGI_VERBATIM_FORMAT_ID, 3, 1, 16, 8, "None"},
    {"FiveChannels", {.storage = 1, .dimension = 3, .xsize = 1, .ysize = 1, .zsize = 5},
     SGI_RLE_FORMAT_ID, 1, 1, 40, 8, "Run Length"},
    {"ZeroWidth", {.storage = 0, .dimension = 3, .xsize = 0, .ysize = 9, .zsize = 3},
     SGI_VERBATIM_FORMAT_ID, 0, 9, 24, 0, "None"},
    {"Largest", {.storage = 1, .dimension = 3, .xsize = 32767, .ysize = 32767, .zsize = 4},
     SGI_RLE_FORMAT_ID, 32767, 32767, 32, -262140, "Run Length"},
    {"ColorMap3", {.storage = 0, .dimension = 3, .xsize = 5, .ysize = 3, .zsize = 3, .colorMap = 3},
     SGI_VERBATIM_FORMAT_ID, 5, 3, 24, 48, "None"},
};

class ProbeAccepts : public ::testing::TestWithParam<Accepted> {
protected:
    void SetUp() override { hostTestReset(); }
    void TearDown() override { EXPECT_NOTHING_LEFT(); }
};

TEST_P(ProbeAccepts, FillsEveryField) {
    const Accepted &c = GetParam();
    ImageFileInfo info = patternedInfo();
    Probed probed = probeBytes(std::string(c.name) + ".sgi", header(c.fields), &info);
    ASSERT_EQ(probed.status, STATUS_OK);
    EXPECT_EQ(probed.position, 512) << "the probe leaves the handle after the header";

    EXPECT_EQ(info.format, c.format);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(info.sizeBytes, c.sizeBytes);
    EXPECT_EQ(info.viewPerspective, ROWS_BOTTOM_UP);
    EXPECT_EQ(info.colorOrder, COLOR_ORDER_RGB);

    // The text with its NUL; the rest of the field is the host's.
    std::size_t n = std::strlen(c.compression) + 1;
    EXPECT_EQ(std::memcmp(info.compression, c.compression, n), 0);
    for (std::size_t i = n; i < sizeof info.compression; ++i)
        EXPECT_EQ(static_cast<std::uint8_t>(info.compression[i]), kPattern) << "compression byte " << i;

    // No other field is written.
    for (std::uint8_t b : info.hostReserved0) EXPECT_EQ(b, kPattern);
    for (std::uint8_t b : info.hostReserved1) EXPECT_EQ(b, kPattern);
}

INSTANTIATE_TEST_SUITE_P(Table, ProbeAccepts, ::testing::ValuesIn(kAccepted),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Refused headers: the status, and the record left as it was --------

struct Refused {
    const char *name;
    Bytes file;
    std::int32_t status;
};
void PrintTo(const Refused &c, std::ostream *os) { *os << c.name; }

Bytes withByte(Bytes b, std::size_t at, std::uint8_t v) {
    b[at] = v;
    return b;
}

Bytes valid() { return header({.storage = 1, .dimension = 3, .xsize = 5, .ysize = 3, .zsize = 3}); }

Bytes validPrefix(std::size_t n) {
    Bytes b = valid();
    b.resize(n);
    return b;
}

std::vector<Refused> refusedCases() {
    return {
        {"Empty", {}, STATUS_NOT_READ},
        {"HundredBytes", validPrefix(100), STATUS_NOT_READ},
        {"OneShort", validPrefix(511), STATUS_NOT_READ},
        {"NotSgi", Bytes(600, 0x89), STATUS_NOT_THIS_FORMAT},
        // STATUS_BAD_STORAGE stays inside the module.
        {"Storage2", withByte(valid(), 2, 2), STATUS_NOT_THIS_FORMAT},
        {"BytesPerChannel3", withByte(valid(), 3, 3), STATUS_NOT_THIS_FORMAT},
        {"Dimension0", withByte(valid(), 5, 0), STATUS_NOT_THIS_FORMAT},
        {"Dimension4", withByte(valid(), 5, 4), STATUS_NOT_THIS_FORMAT},
        {"ColorMap4", withByte(valid(), 107, 4), STATUS_NOT_THIS_FORMAT},
        // No host can load an image of negative size: refused here already.
        {"NegativeWidth", header({.storage = 0, .xsize = -5, .ysize = 3, .zsize = 3}), STATUS_NOT_THIS_FORMAT},
        {"NegativeHeight", header({.storage = 1, .xsize = 5, .ysize = -1, .zsize = 3}), STATUS_NOT_THIS_FORMAT},
        {"WidthTopBit", header({.storage = 0, .xsize = 0x8000, .ysize = 3, .zsize = 1}), STATUS_NOT_THIS_FORMAT},
    };
}

class ProbeRefuses : public ::testing::TestWithParam<Refused> {
protected:
    void SetUp() override { hostTestReset(); }
    void TearDown() override { EXPECT_NOTHING_LEFT(); }
};

// The handle stays where the probe's read left it: after the header, or at
// the end of a file too short to hold one.
TEST_P(ProbeRefuses, LeavesRecordUntouched) {
    ImageFileInfo info = patternedInfo();
    Probed probed = probeBytes(std::string(GetParam().name) + ".sgi", GetParam().file, &info);
    EXPECT_EQ(probed.status, GetParam().status);
    EXPECT_TRUE(untouched(info));
    const std::size_t position = GetParam().status == STATUS_NOT_READ ? GetParam().file.size() : 512;
    EXPECT_EQ(probed.position, static_cast<std::int32_t>(position));
}

// A handle that is not open reads nothing: 0, as for a short file.
TEST(Probe, HandleNotOpenIsNotRead) {
    hostTestReset();
    std::string path = tempPath("closed.sgi");
    writeFile(path, valid());
    const std::int32_t closed = hostFileOpen(path.c_str(), HOST_O_BINARY, HOST_S_IREAD);
    ASSERT_GE(closed, 0);
    hostFileClose(closed);
    for (std::int32_t handle : {-1, closed}) {
        ImageFileInfo info = patternedInfo();
        FilterInfoArgs args{};
        args.fileHandle = handle;
        args.info = &info;
        EXPECT_EQ(module().info(&args), STATUS_NOT_READ) << handle;
        EXPECT_TRUE(untouched(info));
    }
    EXPECT_NOTHING_LEFT();
}

INSTANTIATE_TEST_SUITE_P(Table, ProbeRefuses, ::testing::ValuesIn(refusedCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- What the probe ignores -------------------------------------------

TEST(Probe, IgnoresColorMapBytes104To106) {
    Bytes file = valid();
    file[104] = 0x12, file[105] = 0x34, file[106] = 0x56, file[107] = 0;
    ImageFileInfo info = patternedInfo();
    EXPECT_EQ(probeBytes("cmap-upper.sgi", file, &info).status, STATUS_OK);
    EXPECT_EQ(info.format, SGI_RLE_FORMAT_ID);
    EXPECT_EQ(info.bitsPerPixel, 24);
    EXPECT_NOTHING_LEFT();
}

TEST(Probe, ReadsFromTheStartWhereverTheHandleIs) {
    std::string path = tempPath("positioned.sgi");
    Bytes file = valid();
    file.resize(1000, 0);
    writeFile(path, file);
    std::int32_t handle = hostFileOpen(path.c_str(), HOST_O_BINARY, HOST_S_IREAD);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(hostFileSeek(handle, 700, HOST_SEEK_SET), 700);
    ImageFileInfo info = patternedInfo();
    FilterInfoArgs args{};
    args.fileHandle = handle;
    args.info = &info;
    EXPECT_EQ(module().info(&args), STATUS_OK);
    EXPECT_EQ(info.width, 5);
    EXPECT_EQ(hostFileSeek(handle, 0, HOST_SEEK_CUR), 512);
    hostFileClose(handle);
    EXPECT_NOTHING_LEFT();
}

// ---- Host failures -------------------------------------------------------

TEST(Probe, ShortReadIsNotRead) {
    hostTestReset();
    hostTestFailNth(HOST_CALL_READ, 1);
    ImageFileInfo info = patternedInfo();
    EXPECT_EQ(probeBytes("short-read.sgi", valid(), &info).status, STATUS_NOT_READ);
    EXPECT_TRUE(untouched(info));
    EXPECT_EQ(hostTestCalls(HOST_CALL_ALLOC), 0) << "the probe needs no host memory";
    hostTestReset();
    EXPECT_NOTHING_LEFT();
}

TEST(Probe, FailedSeekIsNotLookedAt) {
    // The seek to the start is made on a fresh handle, so the read that
    // follows still finds the header.
    hostTestReset();
    hostTestFailNth(HOST_CALL_SEEK, 1);
    ImageFileInfo info = patternedInfo();
    EXPECT_EQ(probeBytes("failed-seek.sgi", valid(), &info).status, STATUS_OK);
    EXPECT_EQ(info.width, 5);
    hostTestReset();
    EXPECT_NOTHING_LEFT();
}

TEST(Probe, BoundByToolkit) {
    std::string path = tempPath("toolkit.sgi");
    writeFile(path, makeVerbatimFile(makePlanes(5, 3, 3)));
    ImageFileInfo info{};
    EXPECT_EQ(toolkit::probeFile(module(), path.c_str(), &info), STATUS_OK);
    EXPECT_EQ(info.sizeBytes, 48);
    EXPECT_EQ(toolkit::probeFile(module(), tempPath("absent.sgi").c_str(), &info), STATUS_OPEN_FAILED);
    EXPECT_NOTHING_LEFT();
}

} // namespace
