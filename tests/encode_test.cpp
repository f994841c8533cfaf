// The run-length row encoder: its table of fixed encodings, and a
// differential check against a step-by-step reference encoder over many
// rows, each decoded back with the module's own decoder.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "rle_decode.h"
#include "rle_encode.h"
#include "rle_reference.h"
#include "support.h"

using namespace testing_support;

namespace {

Bytes encode(const Bytes &row) {
    Bytes out(2 * row.size() + 16, 0xEE);
    std::size_t n = sgi::encodeRleRow(row, sgi::MutableBytes(out.data(), 2 * row.size()));
    // Nothing is written past the promised 2 x n bytes.
    EXPECT_TRUE(std::all_of(out.begin() + 2 * row.size(), out.end(), [](auto b) { return b == 0xEE; }));
    out.resize(n);
    return out;
}

Bytes decode(const Bytes &packets, std::size_t width) {
    Bytes row(2 * width, 0xEE);
    sgi::decodeRleRow(packets, row);
    // Exactly width bytes are produced.
    EXPECT_TRUE(std::all_of(row.begin() + width, row.end(), [](auto b) { return b == 0xEE; }));
    row.resize(width);
    return row;
}

Bytes repeat(std::size_t count, std::uint8_t value) { return Bytes(count, value); }

Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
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

// ---- The fixed encodings ----------------------------------------------------

struct Case {
    const char *name;
    Bytes row, packets;
};

const Case kCases[] = {
    {"ThreeDifferent", {0x01, 0x02, 0x03}, {0x83, 0x01, 0x02, 0x03}},
    {"OnePair", {0x05, 0x05}, {0x02, 0x05}},
    {"TwoDifferent", {0x05, 0x06}, {0x82, 0x05, 0x06}},
    {"PairThenByte", {0x05, 0x05, 0x06}, {0x83, 0x05, 0x05, 0x06}},
    {"ByteThenPairEndingTheRow", {0x05, 0x06, 0x06}, {0x01, 0x05, 0x02, 0x06}},
    {"ByteThenPairThenByte", {0x05, 0x06, 0x06, 0x07}, {0x01, 0x05, 0x83, 0x06, 0x06, 0x07}},
    {"RunPairByte", {0x01, 0x01, 0x01, 0x02, 0x02, 0x03}, {0x03, 0x01, 0x83, 0x02, 0x02, 0x03}},
    {"PairJoinsLiterals", {0x09, 0x09, 0x01, 0x02, 0x03, 0x04}, {0x86, 0x09, 0x09, 0x01, 0x02, 0x03, 0x04}},
    {"RunBetweenLiterals", {0x01, 0x02, 0x03, 0x03, 0x03, 0x04, 0x05},
     {0x82, 0x01, 0x02, 0x03, 0x03, 0x82, 0x04, 0x05}},
    {"PairBeforeRunIsARunPacket", {0x05, 0x06, 0x06, 0x07, 0x07, 0x07}, {0x01, 0x05, 0x02, 0x06, 0x03, 0x07}},
    {"PairAfterRunJoinsLiterals", {0x07, 0x07, 0x07, 0x05, 0x05}, {0x03, 0x07, 0x82, 0x05, 0x05}},
    {"Run127ThenByte", repeat(127, 0x07) + Bytes{0x08}, {0x7F, 0x07, 0x81, 0x08}},
    {"Run128", repeat(128, 0x07), {0x7F, 0x07, 0x81, 0x07}},
    {"Run129", repeat(129, 0x07), {0x7F, 0x07, 0x02, 0x07}},
    {"Run300", repeat(300, 0x07), {0x7F, 0x07, 0x7F, 0x07, 0x2E, 0x07}},
    {"Run129ThenByte", repeat(129, 0x07) + Bytes{0x08}, {0x7F, 0x07, 0x83, 0x07, 0x07, 0x08}},
    {"Run130ThenByte", repeat(130, 0x07) + Bytes{0x08}, {0x7F, 0x07, 0x03, 0x07, 0x81, 0x08}},
    {"Run128ThenRun", repeat(128, 0x07) + repeat(3, 0x08), {0x7F, 0x07, 0x81, 0x07, 0x03, 0x08}},
    {"Run129ThenRun", repeat(129, 0x07) + repeat(3, 0x08), {0x7F, 0x07, 0x02, 0x07, 0x03, 0x08}},
    {"OneByte", {0x42}, {0x01, 0x42}},
    {"Empty", {}, {}},
    {"ZeroBytesAreData", {0x00, 0x00, 0x00, 0x80}, {0x03, 0x00, 0x81, 0x80}},
    // 200 different bytes: literals go out 127 at a time.
    {"LongLiteral",
     [] {
         Bytes r;
         for (int i = 0; i < 200; ++i) r.push_back(static_cast<std::uint8_t>(i));
         return r;
     }(),
     [] {
         Bytes r{0xFF};
         for (int i = 0; i < 127; ++i) r.push_back(static_cast<std::uint8_t>(i));
         r.push_back(0x80 + 73);
         for (int i = 127; i < 200; ++i) r.push_back(static_cast<std::uint8_t>(i));
         return r;
     }()},
};

class EncodeCases : public testing::TestWithParam<Case> {};

INSTANTIATE_TEST_SUITE_P(Table, EncodeCases, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(EncodeCases, GivesTheFixedPackets) {
    const Case &c = GetParam();
    EXPECT_EQ(hex(encode(c.row)), hex(c.packets));
    EXPECT_EQ(hex(referenceEncode(c.row)), hex(c.packets)) << "the reference disagrees";
    EXPECT_EQ(decode(c.packets, c.row.size()), c.row);
}

TEST(Encode, RefusesAnOutputSmallerThanTwiceTheRow) {
    Bytes row{1, 2, 3};
    Bytes out(5, 0xEE);
    EXPECT_EQ(sgi::encodeRleRow(row, out), 0u);
    EXPECT_EQ(out, Bytes(5, 0xEE));
}

// ---- Against the reference --------------------------------------------------

// Rows of runs drawn from a small alphabet, with run lengths that favour the
// boundaries the rules care about: 1, 2, 3 and the multiples of 127 and
// their neighbours.
Bytes randomRow(std::mt19937 &rng, std::size_t width, int alphabet) {
    static const std::size_t kLengths[] = {1, 1, 1, 2, 2, 3, 4, 5, 126, 127, 128, 129, 130,
                                           253, 254, 255, 256, 257, 381, 382};
    Bytes row;
    std::uniform_int_distribution<int> symbol(0, alphabet - 1);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kLengths) - 1);
    std::uniform_int_distribution<std::size_t> shortRun(1, 6);
    while (row.size() < width) {
        std::size_t length = rng() % 4 == 0 ? kLengths[pick(rng)] : shortRun(rng);
        // Neighbouring runs may share a value, which makes longer runs.
        row.insert(row.end(), std::min(length, width - row.size()),
                   static_cast<std::uint8_t>(0x7E + symbol(rng)));
    }
    return row;
}

void expectAgreesAndRoundTrips(const Bytes &row) {
    const Bytes got = encode(row);
    ASSERT_EQ(hex(got), hex(referenceEncode(row))) << "row " << hex(row);
    ASSERT_LE(got.size(), 2 * row.size());
    ASSERT_EQ(decode(got, row.size()), row) << "row " << hex(row);
}

TEST(EncodeAgainstReference, RandomRowsOfEveryWidthUpTo300) {
    std::mt19937 rng(20240611);
    for (std::size_t width = 1; width <= 300; ++width)
        for (int alphabet : {1, 2, 3, 16, 256})
            for (int k = 0; k < 8; ++k) {
                expectAgreesAndRoundTrips(randomRow(rng, width, alphabet));
                if (HasFatalFailure()) return;
            }
}

TEST(EncodeAgainstReference, UniformNoiseAndLongRows) {
    std::mt19937 rng(7);
    for (std::size_t width : {1000u, 4096u, 32767u}) {
        Bytes noise(width);
        for (auto &b : noise) b = static_cast<std::uint8_t>(rng());
        expectAgreesAndRoundTrips(noise);
        for (int alphabet : {1, 2, 4}) {
            expectAgreesAndRoundTrips(randomRow(rng, width, alphabet));
            if (HasFatalFailure()) return;
        }
    }
}

// Long rows made the way photographs make them: hundreds of short runs and
// literal stretches, some of them a few dozen bytes long, with now and then
// a long run, at widths on both sides of powers of two from 2048.
TEST(EncodeAgainstReference, LongRowsOfShortRunsAndLiterals) {
    std::mt19937 rng(20261222);
    std::uniform_int_distribution<std::size_t> shortRun(1, 40), longRun(100, 300);
    for (std::size_t width : {2047u, 2048u, 2049u, 2050u, 4095u, 4096u, 4097u, 8191u, 8193u,
                              16385u, 32767u}) {
        for (int alphabet : {2, 3, 16, 256}) {
            std::uniform_int_distribution<int> symbol(0, alphabet - 1);
            // Half the rows open with a run over half the row.
            Bytes row(alphabet % 2 == 0 ? width / 2 : 0, 0x11);
            while (row.size() < width) {
                const std::size_t length = rng() % 50 == 0 ? longRun(rng) : shortRun(rng);
                // A run of one value, or as many bytes drawn one by one.
                const bool literal = rng() % 2 == 0;
                const auto value = static_cast<std::uint8_t>(symbol(rng));
                for (std::size_t k = 0; k < length && row.size() < width; ++k)
                    row.push_back(literal ? static_cast<std::uint8_t>(symbol(rng)) : value);
            }
            expectAgreesAndRoundTrips(row);
            if (HasFatalFailure()) return;
        }
    }
}

// Every composition of the short patterns around the 127 boundary: a run of
// length L in the middle of rows whose neighbours are singles, pairs or runs.
TEST(EncodeAgainstReference, RunLengthsAroundEveryCutInEveryContext) {
    const Bytes contexts[] = {{}, {1}, {1, 1}, {1, 2}, {1, 1, 1}, {2, 2, 1}, {1, 2, 2}, {1, 2, 3}};
    for (std::size_t length = 1; length <= 3 * 127 + 3; ++length) {
        if (length > 6 && length % 127 > 3 && length % 127 < 124) continue;
        for (const Bytes &before : contexts)
            for (const Bytes &after : contexts) {
                Bytes shifted = after;
                for (auto &b : shifted) b = static_cast<std::uint8_t>(b + 8);
                expectAgreesAndRoundTrips(before + repeat(length, 0x05) + shifted);
                if (HasFatalFailure()) return;
            }
    }
}

// Every row of up to 8 bytes over an alphabet of three.
TEST(EncodeAgainstReference, EveryShortRowOverThreeSymbols) {
    for (std::size_t width = 1; width <= 8; ++width) {
        std::size_t total = 1;
        for (std::size_t i = 0; i < width; ++i) total *= 3;
        for (std::size_t code = 0; code < total; ++code) {
            Bytes row(width);
            std::size_t c = code;
            for (auto &b : row) {
                b = static_cast<std::uint8_t>(c % 3);
                c /= 3;
            }
            expectAgreesAndRoundTrips(row);
            if (HasFatalFailure()) return;
        }
    }
}

} // namespace
