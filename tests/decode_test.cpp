// The run-length row decoder on its own: packets, zero counts, the stopping
// rule, and the bounds of the channel row and of the stored row.
#include <random>

#include "rle_decode.h"
#include "support.h"

using testing_support::Bytes;

namespace {

constexpr std::uint8_t kFill = 0xEE; // what the channel row held before

struct DecodeCase {
    const char *name;
    Bytes row;            // the stored row; its size is `length`
    std::size_t capacity; // bytes of the channel row
    Bytes produced;       // what the row must start with afterwards; the rest keeps kFill
};

// The row and the channel row live in heap blocks of exactly their size, so
// that the sanitizer configuration catches a read or write one past either.
Bytes decode8(const Bytes &row, std::size_t capacity) {
    Bytes in(row), out(capacity, kFill);
    sgi::decodeRleRow(in, out);
    return out;
}

Bytes expected(const Bytes &produced, std::size_t capacity) {
    Bytes out(capacity, kFill);
    std::copy(produced.begin(), produced.end(), out.begin());
    return out;
}

class Decode8 : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decode8, ProducesExactlyTheseBytes) {
    const DecodeCase &c = GetParam();
    EXPECT_EQ(decode8(c.row, c.capacity), expected(c.produced, c.capacity));
}

const DecodeCase kDecode8Cases[] = {
    {"Empty", {}, 8, {}},
    {"LengthOneProducesNothing", {0x05}, 8, {}},
    {"RunThenLiteral", {0x05, 0x07, 0x82, 0x01, 0x02}, 8, {7, 7, 7, 7, 7, 1, 2}},
    {"TerminatingZeroSkipped", {0x05, 0x07, 0x82, 0x01, 0x02, 0x00}, 8, {7, 7, 7, 7, 7, 1, 2}},
    {"ZeroCountRunConsumesTwo", {0x00, 0x09, 0x81, 0x04}, 8, {4}},
    {"ZeroCountLiteralConsumesOne", {0x80, 0x81, 0x04}, 8, {4}},
    {"HeaderAtLastByteIgnored", {0x01, 0x05, 0x83}, 8, {5}},
    {"RunFillsRowExactly", {0x08, 0xAA}, 8, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
    {"LiteralEndsAtLastByte", {0x82, 0x01, 0x02}, 8, {1, 2}},
    // Bounds: the packet that would overrun is not decoded, nor anything after it.
    {"RunLongerThanRow", {0x09, 0xAA}, 8, {}},
    {"RunsWhoseSumPassesRow", {0x05, 0xAA, 0x04, 0xBB, 0x01, 0xCC}, 8, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
    {"LiteralPastRowEnd", {0x02, 0xAA, 0x85, 0x01, 0x02, 0x03}, 8, {0xAA, 0xAA}},
    {"LiteralPastLength", {0x01, 0xAA, 0x83, 0x01, 0x02}, 8, {0xAA}},
    {"MaximalLiteralPastLength", {0xFF, 0x01}, 200, {}},
    {"NothingFitsEmptyRow", {0x01, 0xAA}, 0, {}},
};

INSTANTIATE_TEST_SUITE_P(Packets, Decode8, testing::ValuesIn(kDecode8Cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Two bytes a sample: every element is a big-endian 16-bit value.
struct Decode16Case {
    const char *name;
    std::vector<std::uint16_t> row;
    bool oddByte;                 // the stored row carries one more byte
    std::size_t capacity;         // 16-bit values in the channel row
    std::vector<std::uint16_t> produced;
};

Bytes be16(const std::vector<std::uint16_t> &values) {
    Bytes out;
    for (std::uint16_t v : values) {
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

class Decode16 : public testing::TestWithParam<Decode16Case> {};

TEST_P(Decode16, ProducesExactlyTheseSamples) {
    const Decode16Case &c = GetParam();
    Bytes in = be16(c.row);
    if (c.oddByte) in.push_back(0x81);
    Bytes out(2 * c.capacity, kFill);
    sgi::decodeRleRow16(in, out);
    EXPECT_EQ(out, expected(be16(c.produced), 2 * c.capacity));
}

const Decode16Case kDecode16Cases[] = {
    {"LengthOneProducesNothing", {0x0005}, false, 8, {}},
    {"RunThenLiteral", {0x0005, 0x0107, 0x0082, 0x1234, 0xABCD}, false, 8,
     {0x0107, 0x0107, 0x0107, 0x0107, 0x0107, 0x1234, 0xABCD}},
    {"HeaderHighByteIgnored", {0xFF05, 0x0107, 0x7F82, 0x1234, 0xABCD}, false, 8,
     {0x0107, 0x0107, 0x0107, 0x0107, 0x0107, 0x1234, 0xABCD}},
    {"RunOfEqualBytes", {0x0003, 0x4444}, false, 8, {0x4444, 0x4444, 0x4444}},
    {"TerminatingZeroSkipped", {0x0002, 0x0107, 0x0000}, false, 8, {0x0107, 0x0107}},
    {"ZeroCountRunConsumesTwo", {0x0000, 0x0009, 0x0081, 0x0004}, false, 8, {0x0004}},
    {"ZeroCountLiteralConsumesOne", {0x0080, 0x0081, 0x0004}, false, 8, {0x0004}},
    {"HeaderAtLastValueIgnored", {0x0001, 0x0005, 0x0083}, false, 8, {0x0005}},
    {"OddLastByteIgnored", {0x0002, 0xAAAA}, true, 8, {0xAAAA, 0xAAAA}},
    {"OddByteIsNotAValue", {0x0081}, true, 8, {}},
    {"RunLongerThanRow", {0x0009, 0xAAAA}, false, 8, {}},
    {"RunsWhoseSumPassesRow", {0x0005, 0xAAAA, 0x0004, 0xBBBB}, false, 8,
     {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA}},
    {"LiteralPastLength", {0x0001, 0xAAAA, 0x0083, 0x0001, 0x0002}, false, 8, {0xAAAA}},
    {"LiteralPastLengthByOddByte", {0x0082, 0x0001}, true, 8, {}},
};

INSTANTIATE_TEST_SUITE_P(Packets, Decode16, testing::ValuesIn(kDecode16Cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Long rows of random packets, zero counts included, against what each
// packet is known to produce.
TEST(DecodeRandomRows, MatchWhatThePacketsSay) {
    std::mt19937 rng(7);
    for (int sampleBytes : {1, 2}) {
        for (int trial = 0; trial < 200; ++trial) {
            Bytes row, produced;
            const int packets = static_cast<int>(rng() % 40);
            for (int p = 0; p < packets; ++p) {
                const std::uint8_t count = static_cast<std::uint8_t>(rng() % 128);
                const bool literal = rng() & 1;
                auto put = [&](std::uint8_t high, std::uint8_t low) {
                    if (sampleBytes == 2) row.push_back(high);
                    row.push_back(low);
                };
                put(static_cast<std::uint8_t>(rng()), count | (literal ? 0x80 : 0));
                const int values = literal ? count : 1;
                for (int k = 0; k < values; ++k) {
                    const std::uint8_t high = static_cast<std::uint8_t>(rng());
                    const std::uint8_t low = static_cast<std::uint8_t>(rng());
                    put(high, low);
                    for (int n = 0; n < (literal ? 1 : count); ++n) {
                        if (sampleBytes == 2) produced.push_back(high);
                        produced.push_back(low);
                    }
                }
            }
            Bytes out(produced.size(), kFill);
            if (sampleBytes == 2)
                sgi::decodeRleRow16(row, out);
            else
                sgi::decodeRleRow(row, out);
            ASSERT_EQ(out, produced) << "sample bytes " << sampleBytes << ", trial " << trial;
        }
    }
}

} // namespace
