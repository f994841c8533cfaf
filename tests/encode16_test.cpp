// The run-length row encoder for two-byte samples: a table of fixed
// encodings, a differential check against a step-by-step reference over
// 16-bit elements, the same packet choices as the one-byte encoder, and
// round trips through the module's 16-bit decoder.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "rle_decode.h"
#include "rle_encode.h"
#include "rle_reference.h"
#include "support.h"

using namespace testing_support;

namespace {

using Samples = std::vector<std::uint16_t>;

Bytes bigEndian(const Samples &s) {
    Bytes b;
    for (auto v : s) {
        b.push_back(static_cast<std::uint8_t>(v >> 8));
        b.push_back(static_cast<std::uint8_t>(v));
    }
    return b;
}

// The encoder's bytes for `row`, with a guard after the promised room that
// must stay as it was, and with whatever it wrote past its result checked
// to be nothing.
Bytes encode(const Samples &row) {
    const Bytes in = bigEndian(row);
    Bytes out(2 * in.size() + 16, 0xEE);
    const std::size_t n = sgi::encodeRleRow16(in, sgi::MutableBytes(out.data(), 2 * in.size()));
    EXPECT_EQ(n % 2, 0u);
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), [](auto b) { return b == 0xEE; }))
        << "bytes written past the result";
    out.resize(n);
    return out;
}

Samples decode(const Bytes &packets, std::size_t width) {
    Bytes row(2 * width + 8, 0xEE);
    sgi::decodeRleRow16(packets, sgi::MutableBytes(row.data(), 2 * width));
    EXPECT_TRUE(std::all_of(row.begin() + static_cast<std::ptrdiff_t>(2 * width), row.end(),
                            [](auto b) { return b == 0xEE; }));
    Samples s(width);
    for (std::size_t k = 0; k < width; ++k) s[k] = static_cast<std::uint16_t>(row[2 * k] << 8 | row[2 * k + 1]);
    return s;
}

std::string hex(const Bytes &b) {
    std::string s;
    char buf[4];
    for (auto v : b) {
        std::snprintf(buf, sizeof buf, "%02X ", v);
        s += buf;
    }
    return s;
}

Samples repeat(std::size_t count, std::uint16_t value) { return Samples(count, value); }
Samples operator+(Samples a, const Samples &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- The fixed encodings ----------------------------------------------------

struct Case {
    const char *name;
    Samples row, elements;
};

const Case kCases[] = {
    {"ThreeDifferent", {0x0102, 0x0304, 0x0506}, {0x83, 0x0102, 0x0304, 0x0506}},
    {"OnePair", {0xABCD, 0xABCD}, {0x02, 0xABCD}},
    // Samples that share a low byte (or a high byte) are different samples.
    {"SameLowByteDiffers", {0x0105, 0x0205, 0x0305}, {0x83, 0x0105, 0x0205, 0x0305}},
    {"SameHighByteDiffers", {0x0501, 0x0501, 0x0502}, {0x83, 0x0501, 0x0501, 0x0502}},
    {"ByteThenPairEndingTheRow", {0x0005, 0xFF06, 0xFF06}, {0x01, 0x0005, 0x02, 0xFF06}},
    {"RunBetweenLiterals", {1, 2, 0x8003, 0x8003, 0x8003, 4, 5}, {0x82, 1, 2, 0x03, 0x8003, 0x82, 4, 5}},
    {"PairBeforeRunIsARunPacket", {5, 6, 6, 7, 7, 7}, {0x01, 5, 0x02, 6, 0x03, 7}},
    {"Run129ThenSample", repeat(129, 0xFFFF) + Samples{8}, {0x7F, 0xFFFF, 0x83, 0xFFFF, 0xFFFF, 8}},
    {"Run300", repeat(300, 0x1234), {0x7F, 0x1234, 0x7F, 0x1234, 0x2E, 0x1234}},
    {"OneSample", {0x4243}, {0x01, 0x4243}},
    {"Empty", {}, {}},
    {"ZeroSamplesAreData", {0, 0, 0, 0x80}, {0x03, 0, 0x81, 0x80}},
};

class Encode16Cases : public testing::TestWithParam<Case> {};

INSTANTIATE_TEST_SUITE_P(Table, Encode16Cases, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(Encode16Cases, GivesTheFixedPackets) {
    const Case &c = GetParam();
    EXPECT_EQ(hex(encode(c.row)), hex(bigEndian(c.elements)));
    EXPECT_EQ(hex(bigEndian(referenceEncode(c.row))), hex(bigEndian(c.elements))) << "the reference disagrees";
    EXPECT_EQ(decode(bigEndian(c.elements), c.row.size()), c.row);
}

TEST(Encode16, RefusesAnOutputSmallerThanTwiceTheRow) {
    const Bytes row = bigEndian({1, 2, 3});
    Bytes out(11, 0xEE);
    EXPECT_EQ(sgi::encodeRleRow16(row, out), 0u);
    EXPECT_EQ(out, Bytes(11, 0xEE));
}

TEST(Encode16, LeavesAnOddLastByteAlone) {
    Bytes row = bigEndian({7, 7, 7});
    row.push_back(0x99);
    Bytes out(2 * row.size(), 0xEE);
    const std::size_t n = sgi::encodeRleRow16(row, out);
    out.resize(n);
    EXPECT_EQ(hex(out), hex(bigEndian({0x03, 7})));
    Bytes lone{0x12};
    Bytes none(2, 0xEE);
    EXPECT_EQ(sgi::encodeRleRow16(lone, none), 0u);
}

// ---- Against the reference, the one-byte encoder and the decoder ------------

// Rows of runs over a small alphabet of samples, with run lengths at the
// boundaries the rules care about (1, 2, 3, the multiples of 127 and their
// neighbours). The alphabet's samples differ in the high byte, the low
// byte, or both.
Samples randomRow(std::mt19937 &rng, std::size_t width, int alphabet) {
    static const std::size_t kLengths[] = {1, 1, 1, 2, 2, 3, 4, 5, 126, 127, 128, 129, 130, 253, 254, 255, 256, 381};
    Samples row;
    std::uniform_int_distribution<int> symbol(0, alphabet - 1);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kLengths) - 1);
    std::uniform_int_distribution<std::size_t> shortRun(1, 6);
    while (row.size() < width) {
        const std::size_t length = rng() % 4 == 0 ? kLengths[pick(rng)] : shortRun(rng);
        const int s = symbol(rng);
        const auto value = static_cast<std::uint16_t>(alphabet > 256 ? s * 0x3D1F : (s % 2) << 8 | (0x7E + s / 2));
        row.insert(row.end(), std::min(length, width - row.size()), value);
    }
    return row;
}

void expectAgreesAndRoundTrips(const Samples &row) {
    const Bytes got = encode(row);
    ASSERT_EQ(hex(got), hex(bigEndian(referenceEncode(row)))) << "row " << hex(bigEndian(row));
    ASSERT_LE(got.size(), 4 * row.size());
    ASSERT_EQ(decode(got, row.size()), row) << "row " << hex(bigEndian(row));
}

TEST(Encode16AgainstReference, RandomRowsOfEveryWidthUpTo300) {
    std::mt19937 rng(20270104);
    for (std::size_t width = 1; width <= 300; ++width)
        for (int alphabet : {1, 2, 3, 4, 16, 65536})
            for (int k = 0; k < 6; ++k) {
                expectAgreesAndRoundTrips(randomRow(rng, width, alphabet));
                if (HasFatalFailure()) return;
            }
}

TEST(Encode16AgainstReference, NoiseAndLongRows) {
    std::mt19937 rng(11);
    for (std::size_t width : {1000u, 4096u, 32767u}) {
        Samples noise(width);
        for (auto &v : noise) v = static_cast<std::uint16_t>(rng());
        expectAgreesAndRoundTrips(noise);
        // Noise in the low byte only, as a smooth 16-bit picture has it.
        for (auto &v : noise) v = static_cast<std::uint16_t>(0x4000 | (rng() & 3));
        expectAgreesAndRoundTrips(noise);
        for (int alphabet : {1, 2, 4}) {
            expectAgreesAndRoundTrips(randomRow(rng, width, alphabet));
            if (HasFatalFailure()) return;
        }
    }
}

// Every row of up to 8 samples over an alphabet of three.
TEST(Encode16AgainstReference, EveryShortRowOverThreeSamples) {
    static const std::uint16_t kValues[] = {0x0101, 0x0102, 0x0201};
    for (std::size_t width = 1; width <= 8; ++width) {
        std::size_t total = 1;
        for (std::size_t i = 0; i < width; ++i) total *= 3;
        for (std::size_t code = 0; code < total; ++code) {
            Samples row(width);
            std::size_t c = code;
            for (auto &v : row) {
                v = kValues[c % 3];
                c /= 3;
            }
            expectAgreesAndRoundTrips(row);
            if (HasFatalFailure()) return;
        }
    }
}

// Samples below 256 get, element for element, the one-byte encoder's
// packets for the bytes of those values.
TEST(Encode16, ChoosesThePacketsTheOneByteEncoderChooses) {
    std::mt19937 rng(5);
    for (std::size_t width = 1; width <= 600; width += 7)
        for (int alphabet : {1, 2, 3, 16, 256}) {
            Bytes bytes;
            std::uniform_int_distribution<int> symbol(0, alphabet - 1);
            while (bytes.size() < width)
                bytes.insert(bytes.end(), std::min<std::size_t>(rng() % 8 == 0 ? 130 : 1 + rng() % 5, width - bytes.size()),
                             static_cast<std::uint8_t>(symbol(rng)));
            Bytes packets(2 * width);
            packets.resize(sgi::encodeRleRow(bytes, packets));
            const Samples wide(bytes.begin(), bytes.end());
            ASSERT_EQ(hex(encode(wide)), hex(bigEndian(Samples(packets.begin(), packets.end()))));
        }
}

} // namespace
