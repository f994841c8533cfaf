// The packet walk on its own: every packet of a row with its kind, place,
// count, size and missing bytes, one and two bytes an element, and the
// walk over the first part of a row against the walk over all of it.
#include <random>
#include <vector>

#include "packet_walk.h"
#include "support.h"

using testing_support::Bytes;
using sgi::PacketKind;

namespace {

struct Seen {
    PacketKind kind;
    std::size_t at, size;
    std::uint32_t count;
    std::size_t missing;
    bool operator==(const Seen &) const = default;
};

void PrintTo(const Seen &s, std::ostream *os) {
    *os << "{kind " << static_cast<int>(s.kind) << ", at " << s.at << ", size " << s.size << ", count " << s.count
        << ", missing " << s.missing << "}";
}

// Every packet from offset 0 until the first that is not decoded (End
// included), each at the offset the one before it ends.
std::vector<Seen> walk(const Bytes &row, std::size_t element) {
    std::vector<Seen> seen;
    std::size_t at = 0;
    for (;;) {
        const sgi::Packet p = sgi::packetAt(row, at, element);
        seen.push_back({p.kind, p.at, p.size, p.count, p.missing});
        if (p.kind == PacketKind::End || p.kind == PacketKind::Cut) return seen;
        at += p.size;
    }
}

struct WalkCase {
    const char *name;
    Bytes row;
    std::size_t element;
    std::vector<Seen> packets;
};

void PrintTo(const WalkCase &c, std::ostream *os) { *os << c.name; }

// A literal of 127 samples, the longest packet.
Bytes longestLiteral() {
    Bytes row(128, 0x11);
    row[0] = 0xFF;
    return row;
}

constexpr PacketKind kRun = PacketKind::Run, kLiteral = PacketKind::Literal, kEnd = PacketKind::End,
                     kTerminator = PacketKind::Terminator, kCut = PacketKind::Cut;

const WalkCase kCases[] = {
    {"Empty", {}, 1, {{kEnd, 0, 0, 0, 0}}},
    {"RunThenLiteral", {0x05, 0x07, 0x82, 0x01, 0x02}, 1,
     {{kRun, 0, 2, 5, 0}, {kLiteral, 2, 3, 2, 0}, {kEnd, 5, 0, 0, 0}}},
    {"TerminatingZero", {0x05, 0x07, 0x00}, 1, {{kRun, 0, 2, 5, 0}, {kTerminator, 2, 1, 0, 0}, {kEnd, 3, 0, 0, 0}}},
    {"ZeroLiteralAtTheEnd", {0x80}, 1, {{kTerminator, 0, 1, 0, 0}, {kEnd, 1, 0, 0, 0}}},
    {"ZeroCountsInside", {0x00, 0x09, 0x80, 0x81, 0x04}, 1,
     {{kRun, 0, 2, 0, 0}, {kLiteral, 2, 1, 0, 0}, {kLiteral, 3, 2, 1, 0}, {kEnd, 5, 0, 0, 0}}},
    {"HeaderAtTheLastByte", {0x01, 0x05, 0x83}, 1, {{kRun, 0, 2, 1, 0}, {kCut, 2, 1, 3, 3}}},
    {"RunHeaderAtTheLastByte", {0x03}, 1, {{kCut, 0, 1, 3, 1}}},
    {"LiteralPastTheRow", {0x83, 0x01, 0x02}, 1, {{kCut, 0, 3, 3, 1}}},
    {"LongestLiteral", longestLiteral(), 1, {{kLiteral, 0, 128, 127, 0}, {kEnd, 128, 0, 0, 0}}},
    // Two bytes an element: the header is the low byte, the high one is
    // ignored.
    {"Wide", {0xFF, 0x02, 0x12, 0x34, 0x7F, 0x81, 0xAB, 0xCD}, 2,
     {{kRun, 0, 4, 2, 0}, {kLiteral, 4, 4, 1, 0}, {kEnd, 8, 0, 0, 0}}},
    {"WideTerminatorThenHalf", {0x00, 0x01, 0x00, 0x07, 0x55, 0x00, 0x09}, 2,
     {{kRun, 0, 4, 1, 0}, {kTerminator, 4, 2, 0, 0}, {kCut, 6, 1, 0, 1}}},
    {"WideHeaderThenHalf", {0x00, 0x82, 0x12}, 2, {{kCut, 0, 3, 2, 3}}},
    {"WideRunPastTheRow", {0x00, 0x03, 0x12}, 2, {{kCut, 0, 3, 3, 1}}},
    {"WideHalfAlone", {0x00}, 2, {{kCut, 0, 1, 0, 1}}},
};

class Walk : public testing::TestWithParam<WalkCase> {};

TEST_P(Walk, GivesThesePackets) {
    const WalkCase &c = GetParam();
    const Bytes row(c.row); // a block of exactly the row's size, for the sanitizers
    EXPECT_EQ(walk(row, c.element), c.packets);
}

INSTANTIATE_TEST_SUITE_P(Packets, Walk, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A Run or Literal in the first part of a row is the same packet in all of
// it: a row can be walked in pieces.
TEST(WalkOfAPart, DecodesWhatTheWholeRowDoes) {
    std::mt19937 random(3);
    const std::uint8_t alphabet[] = {0x00, 0x80, 0x01, 0x83, 0x7F, 0xFF, 0x05, 0x82};
    for (int n = 0; n < 5000; ++n) {
        Bytes row(random() % 300);
        for (std::uint8_t &b : row) b = alphabet[random() % 8];
        const std::size_t element = n % 2 ? 2 : 1;
        const std::size_t cut = row.empty() ? 0 : random() % row.size();
        const Bytes part(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(cut));
        for (std::size_t at = 0;;) {
            const sgi::Packet p = sgi::packetAt(part, at, element);
            if (!sgi::decoded(p)) break;
            const sgi::Packet whole = sgi::packetAt(row, at, element);
            ASSERT_EQ(whole.kind, p.kind) << "row " << n << " at " << at;
            ASSERT_EQ(whole.size, p.size) << "row " << n << " at " << at;
            ASSERT_EQ(whole.count, p.count) << "row " << n << " at " << at;
            at += p.size;
        }
    }
}

} // namespace
