// The header check, the values read from a header, and the size rule.
#include <cstdint>
#include <string>

#include "header.h"
#include "support.h"

using namespace testing_support;

namespace {

// A header edited from a valid one, and the verdict the check must give.
struct HeaderCase {
    const char *name;
    void (*edit)(Bytes &h);
    std::int32_t expected;
};
void PrintTo(const HeaderCase &c, std::ostream *os) { *os << c.name; }

void none(Bytes &) {}
void badMagicLow(Bytes &h) { h[1] = 0xDB; }
void byteSwappedMagic(Bytes &h) { h[0] = 0xDA, h[1] = 0x01; }
void storage2(Bytes &h) { h[2] = 2; }
void storageFF(Bytes &h) { h[2] = 0xFF; }
void storageRle(Bytes &h) { h[2] = 1; }
void bpc0(Bytes &h) { h[3] = 0; }
void bpc2(Bytes &h) { h[3] = 2; }
void bpc3(Bytes &h) { h[3] = 3; }
void dimension0(Bytes &h) { h[4] = 0, h[5] = 0; }
void dimension1(Bytes &h) { h[4] = 0, h[5] = 1; }
void dimension2(Bytes &h) { h[4] = 0, h[5] = 2; }
void dimension4(Bytes &h) { h[4] = 0, h[5] = 4; }
void dimensionHighByte(Bytes &h) { h[4] = 1, h[5] = 3; } // 0x0103: read as 16 bits
void colorMap3(Bytes &h) { h[107] = 3; }
void colorMap4(Bytes &h) { h[107] = 4; }
void colorMapUpperBytes(Bytes &h) { h[104] = 0xFF, h[105] = 0xFF, h[106] = 0xFF; }
void ignoredFields(Bytes &h) {
    // minimum, maximum, reserved, name and the reserved tail are not looked at
    for (std::size_t i = 12; i < 104; ++i) h[i] = 0xEE;
    for (std::size_t i = 108; i < 512; ++i) h[i] = 0xEE;
}
// Several faults at once: the first test in the file's order decides.
void magicAndStorage(Bytes &h) { h[0] = 0, h[2] = 7; }
void storageAndBpc(Bytes &h) { h[2] = 7, h[3] = 9; }
void bpcAndDimension(Bytes &h) { h[3] = 9, h[5] = 9; }
void dimensionAndColorMap(Bytes &h) { h[5] = 9, h[107] = 9; }
void storageAndColorMap(Bytes &h) { h[2] = 2, h[107] = 4; }

const HeaderCase kHeaderCases[] = {
    {"Valid", none, STATUS_OK},
    {"MagicLowByte", badMagicLow, STATUS_NOT_THIS_FORMAT},
    {"MagicByteSwapped", byteSwappedMagic, STATUS_NOT_THIS_FORMAT},
    {"Storage2", storage2, STATUS_BAD_STORAGE},
    {"StorageFF", storageFF, STATUS_BAD_STORAGE},
    {"StorageRle", storageRle, STATUS_OK},
    {"BytesPerChannel0", bpc0, STATUS_NOT_THIS_FORMAT},
    {"BytesPerChannel2", bpc2, STATUS_OK},
    {"BytesPerChannel3", bpc3, STATUS_NOT_THIS_FORMAT},
    {"Dimension0", dimension0, STATUS_NOT_THIS_FORMAT},
    {"Dimension1", dimension1, STATUS_OK},
    {"Dimension2", dimension2, STATUS_OK},
    {"Dimension4", dimension4, STATUS_NOT_THIS_FORMAT},
    {"DimensionHighByte", dimensionHighByte, STATUS_NOT_THIS_FORMAT},
    {"ColorMap3", colorMap3, STATUS_OK},
    {"ColorMap4", colorMap4, STATUS_NOT_THIS_FORMAT},
    {"ColorMapUpperBytesIgnored", colorMapUpperBytes, STATUS_OK},
    {"IgnoredFields", ignoredFields, STATUS_OK},
    {"MagicBeforeStorage", magicAndStorage, STATUS_NOT_THIS_FORMAT},
    {"StorageBeforeBytesPerChannel", storageAndBpc, STATUS_BAD_STORAGE},
    {"BytesPerChannelBeforeDimension", bpcAndDimension, STATUS_NOT_THIS_FORMAT},
    {"DimensionBeforeColorMap", dimensionAndColorMap, STATUS_NOT_THIS_FORMAT},
    {"StorageBeforeColorMap", storageAndColorMap, STATUS_BAD_STORAGE},
};

class HeaderCheck : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderCheck, Verdict) {
    Bytes h = makeHeader({.storage = 0, .dimension = 3, .xsize = 5, .ysize = 3, .zsize = 3});
    GetParam().edit(h);
    EXPECT_EQ(sgi::validateSgiHeader(h), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, HeaderCheck, ::testing::ValuesIn(kHeaderCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(HeaderCheck, ShortSpanIsNoHeader) {
    Bytes h = makeHeader({.xsize = 5, .ysize = 3, .zsize = 3});
    EXPECT_EQ(sgi::validateSgiHeader(sgi::Bytes(h).first(sgi::kHeaderSize - 1)),
              STATUS_NOT_THIS_FORMAT);
    EXPECT_EQ(sgi::validateSgiHeader(sgi::Bytes()), STATUS_NOT_THIS_FORMAT);
}

// The sizes are signed 16-bit fields, sign-extended to 32 bits.
TEST(ReadSgiImage, SignExtendsSizes) {
    struct {
        std::uint16_t raw;
        std::int32_t value;
    } const cases[] = {{0, 0}, {1, 1}, {0x7FFF, 32767}, {0x8000, -32768}, {0xFFFF, -1}, {0x8001, -32767}};
    for (const auto &c : cases) {
        Bytes h = makeHeader({});
        sgi::storeBe16(h, sgi::kOffXSize, c.raw);
        sgi::storeBe16(h, sgi::kOffYSize, c.raw);
        sgi::storeBe16(h, sgi::kOffZSize, c.raw);
        sgi::SgiImage image = sgi::readSgiImage(h);
        EXPECT_EQ(image.width, c.value) << std::hex << c.raw;
        EXPECT_EQ(image.height, c.value) << std::hex << c.raw;
        EXPECT_EQ(image.channels, c.value) << std::hex << c.raw;
        EXPECT_EQ(image.bitsPerPixel(), c.value * 8) << std::hex << c.raw;
    }
}

TEST(ReadSgiImage, FieldsAreIndependent) {
    Bytes h = makeHeader({.storage = 1, .bytesPerChannel = 2, .xsize = 0x1234, .ysize = 0x0102, .zsize = 4});
    sgi::SgiImage image = sgi::readSgiImage(h);
    EXPECT_TRUE(image.rle);
    EXPECT_EQ(image.bytesPerChannel, 2);
    EXPECT_EQ(image.width, 0x1234);
    EXPECT_EQ(image.height, 0x0102);
    EXPECT_EQ(image.channels, 4);
    EXPECT_FALSE(sgi::readSgiImage(makeHeader({.storage = 0})).rle);
}

// ((width x bits + 31) >> 3 & ~3) x height, every step in unsigned 32-bit
// arithmetic that wraps.
TEST(BitmapSizeBytes, Table) {
    struct {
        std::int32_t width, bits, height, expected;
    } const cases[] = {
        {5, 24, 3, 48},                  // 15 bytes a line, padded to 16
        {4, 24, 3, 36},                  // 12: already a multiple of 4
        {1, 8, 1, 4},                    // one byte padded to 4
        {4, 8, 2, 8},
        {3, 32, 2, 24},
        {1, 1, 1, 4},                    // (1 + 31) >> 3 = 4
        {0, 24, 100, 0},                 // 31 >> 3 = 3, cleared to 0
        {100, 24, 0, 0},
        {5, 24, -3, -48},                // a negative height multiplies through
        {-1, 8, 1, 0},                   // 0xFFFFFFF8 + 31 wraps to 23: 2, cleared to 0
        {-5, 24, 3, 0x5FFFFFDC},         // 0xFFFFFFA7 >> 3 = 0x1FFFFFF4, times 3
        {-2, 24, -1, -0x1FFFFFFC},       // 0xFFFFFFEF >> 3 & ~3, times -1
        {-32768, 8, 1, 0x1FFF8000},      // 0xFFFC001F >> 3 & ~3
        {0x04000001, 32, 1, 0x10000004}, // past INT32_MAX before the shift
        {0x10000000, 32, 1, 0},          // width x bits = 2^33 wraps to 0
        {0x08000000, 32, 7, 0},          // 2^32 wraps to 0 as well
        {32767, 32, 32767, -262140},     // 131068 x 32767 = 0xFFFC0004
        {32767, 24, 32767, -1073840128}, // 98304 x 32767 = 0xBFFE8000
    };
    for (const auto &c : cases)
        EXPECT_EQ(sgi::bitmapSizeBytes(c.width, c.bits, c.height), c.expected)
            << c.width << " x " << c.bits << " x " << c.height;
}

} // namespace
