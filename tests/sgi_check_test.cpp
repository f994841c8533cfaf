// sgitool check's own reading of SGI files: the run-length row walk against
// the packet format's cases and against the module's decoder, the walk in
// pieces against the walk in one, the module's verdict on files that lie
// (the loader's hostile kinds and every prefix of valid files) against
// what the check's findings foretell, and the JSON string encoder.
#include <algorithm>
#include <random>

#include "sgitool/check.h"
#include "check/check_report.h"
#include "rle_decode.h"
#include "check/sgi_check.h"
#include "formats/sgi_rows.h"
#include "support.h"

using namespace testing_support;

namespace {

// ---- the row walk ----

struct WalkCase {
    const char *name;
    Bytes row;
    int element;
    std::uint64_t samples;
    bool terminated, cut;
    std::uint64_t cutAt, cutBy; // when cut
    bool zeroInside;
    std::uint64_t zeroAt; // when zeroInside
};

void PrintTo(const WalkCase &c, std::ostream *os) { *os << c.name; }

const WalkCase kWalkCases[] = {
    {"Empty", {}, 1, 0, false, false, 0, 0, false, 0},
    {"TerminatorAlone", {0x00}, 1, 0, true, false, 0, 0, false, 0},
    {"ZeroLiteralAlone", {0x80}, 1, 0, true, false, 0, 0, false, 0},
    {"RunThenLiteral", {0x05, 0x07, 0x82, 0x01, 0x02}, 1, 7, false, false, 0, 0, false, 0},
    {"RunThenLiteralTerminated", {0x05, 0x07, 0x82, 0x01, 0x02, 0x00}, 1, 7, true, false, 0, 0, false, 0},
    // A zero run as the last packet ends the row as a lone zero does.
    {"ZeroRunAtTheEnd", {0x04, 0x07, 0x00, 0x00}, 1, 4, true, false, 0, 0, false, 0},
    {"ZeroRunBeforeSamples", {0x00, 0x09, 0x81, 0x04}, 1, 1, false, false, 0, 0, true, 0},
    {"ZeroLiteralBeforeSamples", {0x80, 0x81, 0x04}, 1, 1, false, false, 0, 0, true, 0},
    {"OnlyTheFirstZeroCounts", {0x04, 0x07, 0x80, 0x00, 0x00, 0x01, 0x05, 0x00}, 1, 5, true, false, 0, 0, true, 2},
    {"ZerosAfterTheLastSamples", {0x04, 0x07, 0x80, 0x80, 0x00}, 1, 4, true, false, 0, 0, false, 0},
    {"HeaderAtTheLastByte", {0x01, 0x05, 0x83}, 1, 1, false, true, 2, 3, false, 0},
    {"RunHeaderAtTheLastByte", {0x01, 0x05, 0x03}, 1, 1, false, true, 2, 1, false, 0},
    {"LiteralPastTheRow", {0x01, 0xAA, 0x83, 0x01, 0x02}, 1, 1, false, true, 2, 1, false, 0},
    {"MaximalLiteralPastTheRow", {0xFF, 0x01}, 1, 0, false, true, 0, 126, false, 0},
    {"LongRunsCountInFull", {0x7F, 0x01, 0x7F, 0x02, 0x00}, 1, 254, true, false, 0, 0, false, 0},
    // Two bytes an element: the header is the low byte.
    {"Wide", {0x12, 0x03, 0xAB, 0xCD, 0x00, 0x82, 0, 1, 0, 2, 0x00, 0x00}, 2, 5, true, false, 0, 0, false, 0},
    {"WideOddLength", {0x00, 0x04, 0x12, 0x34, 0x81}, 2, 4, false, true, 4, 1, false, 0},
    {"WideLiteralPastTheRow", {0x00, 0x83, 0, 1, 0, 2}, 2, 0, false, true, 0, 2, false, 0},
    // A last header followed by half an element: that byte is in the row.
    {"WideRunHeaderThenHalfAnElement", {0x00, 0x03, 0x12}, 2, 0, false, true, 0, 1, false, 0},
    {"WideLiteralHeaderThenHalfAnElement", {0x00, 0x82, 0x12}, 2, 0, false, true, 0, 3, false, 0},
    {"WideTerminatorThenHalfAnElement", {0x00, 0x01, 0x07, 0x07, 0x00, 0x00, 0x12}, 2, 1, false, true, 6, 1, false, 0},
    {"WideZeroInside", {0x55, 0x80, 0x00, 0x02, 0x00, 0x09}, 2, 2, false, false, 0, 0, true, 0},
};

class Walk : public testing::TestWithParam<WalkCase> {};

TEST_P(Walk, FindsWhatTheRowHolds) {
    const WalkCase &c = GetParam();
    const Bytes row(c.row); // a block of exactly the row's size, for the sanitizers
    const sgitool::RowFacts f = sgitool::walkRow(row, {4, c.element});
    EXPECT_EQ(f.samples, c.samples);
    EXPECT_EQ(f.terminated, c.terminated);
    EXPECT_EQ(f.cut, c.cut);
    if (c.cut) {
        EXPECT_EQ(f.cutAt, c.cutAt);
        EXPECT_EQ(f.cutBy, c.cutBy);
    }
    EXPECT_EQ(f.zeroInside, c.zeroInside);
    if (c.zeroInside) {
        EXPECT_EQ(f.zeroAt, c.zeroAt);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Walk, testing::ValuesIn(kWalkCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Random rows of small alphabets, so that zero counts, runs and cut packets
// all come up.
Bytes randomRow(std::mt19937 &random) {
    std::uniform_int_distribution<int> length(0, 40), pick(0, 7);
    const std::uint8_t alphabet[] = {0x00, 0x80, 0x01, 0x83, 0x7F, 0xFF, 0x05, 0xC8};
    Bytes row(static_cast<std::size_t>(length(random)));
    for (std::uint8_t &b : row) b = alphabet[pick(random)];
    return row;
}

// The walk counts what the module's decoder produces, and the samples
// outside a range among the first `width` of them.
TEST(WalkAgainstTheModule, CountsWhatTheDecoderProduces) {
    std::mt19937 random(7);
    for (int n = 0; n < 20000; ++n) {
        const Bytes row = randomRow(random);
        const std::uint64_t width = random() % 64;
        Bytes decoded(128 * row.size() + 1, 0x42);
        const std::size_t produced = sgi::decodeRleRow(row, decoded);
        const sgitool::RowFacts f = sgitool::walkRow(row, {width, 1, 2, 0x80});
        ASSERT_EQ(f.samples, produced) << "row " << n;
        std::uint64_t outside = 0;
        for (std::size_t x = 0; x < std::min<std::size_t>(produced, width); ++x)
            outside += decoded[x] < 2 || decoded[x] > 0x80;
        ASSERT_EQ(f.outOfRange, outside) << "row " << n;
    }
}

// A row walked in pieces, each at least one packet long, ends as the row
// walked whole.
TEST(WalkInPieces, EndsAsTheWholeWalk) {
    std::mt19937 random(11);
    for (int n = 0; n < 300; ++n) {
        Bytes row;
        for (int k = 0; k < 30; ++k) {
            const Bytes part = randomRow(random);
            row.insert(row.end(), part.begin(), part.end());
        }
        const int element = n % 2 ? 2 : 1;
        const sgitool::RowLimits limits{500, element, 1, 0x7F};
        const sgitool::RowFacts whole = sgitool::walkRow(row, limits);
        sgitool::RowWalk walk(limits);
        std::size_t at = 0;
        for (;;) {
            const std::size_t piece = std::min<std::size_t>(row.size() - at, sgitool::kMaxPacketBytes + random() % 50);
            const bool last = piece == row.size() - at;
            const std::size_t used = walk.take(std::span<const std::uint8_t>(row).subspan(at, piece), last);
            if (last) break;
            ASSERT_GT(used, 0u);
            at += used;
        }
        const sgitool::RowFacts &f = walk.facts();
        EXPECT_EQ(f.samples, whole.samples);
        EXPECT_EQ(f.terminated, whole.terminated);
        EXPECT_EQ(f.cut, whole.cut);
        EXPECT_EQ(f.cutAt, whole.cutAt);
        EXPECT_EQ(f.zeroInside, whole.zeroInside);
        EXPECT_EQ(f.zeroAt, whole.zeroAt);
        EXPECT_EQ(f.outOfRange, whole.outOfRange);
        EXPECT_EQ(f.firstOutAt, whole.firstOutAt);
        EXPECT_EQ(f.leading, whole.leading);
        EXPECT_EQ(f.zeroEnds, whole.zeroEnds);
        EXPECT_EQ(f.readersEnd, whole.readersEnd);
    }
}

// ---- the module's verdict on files that lie ----

void putBe32(Bytes &b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
}

// A one-row, one-channel run-length file of width 4 (two bytes a sample
// when `wide`) with the entry (start, length), then `payload` at 520.
Bytes oneEntry(std::uint32_t start, std::uint32_t length, const Bytes &payload = {}, bool wide = false) {
    Bytes file = makeHeader({.storage = 1, .bytesPerChannel = static_cast<std::uint8_t>(wide ? 2 : 1),
                             .xsize = 4, .ysize = 1, .zsize = 1});
    file.resize(520);
    putBe32(file, 512, start);
    putBe32(file, 516, length);
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

Bytes truncated(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

Bytes patched(Bytes b, std::size_t at, std::uint8_t v) {
    b[at] = v;
    return b;
}

struct Lying {
    std::string name;
    Bytes file;
};

void PrintTo(const Lying &l, std::ostream *os) { *os << l.name; }

std::vector<Lying> lyingFiles() {
    const Bytes verbatim = makeVerbatimFile(makePlanes(5, 3, 3));
    const Bytes rle = makeRleFileFromPlanes(makePlanes(5, 3, 3));
    const Bytes verbatim16 = makeVerbatimFile(makePlanes(5, 3, 4, 1, 2), 2);
    return {
        {"HeaderCutShort", truncated(verbatim, 100)},
        {"HeaderWithoutPlanes", truncated(verbatim, 512)},
        {"VerbatimShorterThanPlanes", truncated(verbatim, verbatim.size() - 1)},
        {"Verbatim16ShorterThanPlanes", truncated(verbatim16, verbatim16.size() - 1)},
        {"StartTableCutShort", truncated(rle, 512 + 10)},
        {"LengthTableCutShort", truncated(rle, 512 + 36 + 10)},
        {"PacketsCutShort", truncated(rle, rle.size() - 1)},
        {"StartPastTheEnd", oneEntry(5000, 2)},
        {"StartPastTheEndEmptyRow", oneEntry(5000, 0)},
        {"StartInsideTheHeader", oneEntry(0, 10)},
        {"StartInsideTheTables", oneEntry(510, 10, {0x04, 0x42})},
        {"StartBeyondSignedSeek", oneEntry(0x80000000u, 2)},
        {"StartAllOnes", oneEntry(0xFFFFFFFFu, 2)},
        {"RowEndsBeyondSignedSeek", oneEntry(0x7FFFFFFCu, 8)},
        {"LengthAllOnes", oneEntry(520, 0xFFFFFFFFu, {0x04, 0x42})},
        {"LengthOnePastTheBuffer", oneEntry(520, 11, Bytes(11, 0))},
        {"LengthFillingTheBuffer", oneEntry(520, 10, Bytes(10, 0))},
        {"Length16OnePastTheBuffer", oneEntry(520, 21, Bytes(21, 0), true)},
        {"Row16OfOddLength", oneEntry(520, 5, {0x00, 0x04, 0x12, 0x34, 0x81}, true)},
        {"PacketsOverrunTheChannelRow", oneEntry(520, 8, {0x7F, 0x11, 0xFF, 0x22, 0x04, 0x33, 0x85, 0x01})},
        {"HugeVerbatimOnATinyFile", makeHeader({.xsize = 32767, .ysize = 32767, .zsize = 4})},
        {"HugeRleOnATinyFile", makeHeader({.storage = 1, .xsize = 32767, .ysize = 32767, .zsize = 4})},
        {"HugeGreyVerbatimOnATinyFile", makeHeader({.dimension = 2, .xsize = 32767, .ysize = 32767, .zsize = 1})},
        {"NegativeWidth", makeHeader({.xsize = -5, .ysize = 3})},
        {"NegativeHeight", makeHeader({.storage = 1, .xsize = 5, .ysize = -32768})},
        {"NegativeChannels", makeHeader({.xsize = 5, .ysize = 3, .zsize = -3})},
        {"NoChannels", makeHeader({.xsize = 5, .ysize = 3, .zsize = 0})},
        {"TwoChannelFile", makeHeader({.xsize = 5, .ysize = 3, .zsize = 2})},
        {"FiveChannelFile", makeHeader({.storage = 1, .xsize = 5, .ysize = 3, .zsize = 5})},
        {"BadMagic", patched(verbatim, 1, 0xDB)},
        {"StorageTwo", patched(verbatim, 2, 2)},
        {"ThreeBytesPerChannel", patched(verbatim, 3, 3)},
        {"DimensionFour", patched(verbatim, 5, 4)},
        {"ColourMapFour", patched(rle, 107, 4)},
        {"Valid", rle},
    };
}

// fltLoad's status as a host meets it: the probe's, when the probe refuses
// the file, else the load's with the descriptor prepared from the probe.
std::int32_t hostStatus(const std::string &path) {
    std::int32_t probed = 0;
    BitmapDesc desc = descFromProbe(path, &probed);
    if (probed != STATUS_OK) return probed;
    return loadAll(path, desc).status;
}

// The check reports the status fltLoad gives, and its own findings foretell
// it: a refusal is explained by a finding, or else by the module's limits,
// which the finding `module` then gives; a file the module loads has
// neither. (An empty file never reaches the module.)
void expectVerdictForetold(const std::string &what, const Bytes &file) {
    const std::string path = tempPath("lying.sgi");
    writeFile(path, file);
    const std::int32_t status = hostStatus(path);
    const sgitool::SgiCheck check = sgitool::checkFile(module(), path);
    EXPECT_EQ(check.module.ran, !file.empty()) << what;
    if (file.empty()) return;
    EXPECT_EQ(check.module.status, status) << what;
    const bool explained = check.refusalExplained();
    EXPECT_EQ(explained || !check.moduleLimit.empty(), status != STATUS_OK)
        << what << ": status " << status << ", limit '" << check.moduleLimit << "'";
    const bool moduleFinding = std::any_of(check.findings.begin(), check.findings.end(), [](const auto &f) {
        return f.code == sgitool::CheckCode::Module;
    });
    EXPECT_EQ(moduleFinding, status != STATUS_OK && !explained) << what;
}

class ModuleVerdict : public testing::TestWithParam<Lying> {};

TEST_P(ModuleVerdict, IsFltLoadsAndForetold) { expectVerdictForetold(GetParam().name, GetParam().file); }

INSTANTIATE_TEST_SUITE_P(Files, ModuleVerdict, testing::ValuesIn(lyingFiles()),
                         [](const auto &info) { return info.param.name; });

TEST(ModuleVerdictOnPrefixes, IsFltLoadsAndForetold) {
    const Bytes files[] = {
        makeVerbatimFile(makePlanes(3, 2, 4)),
        makeRleFileFromPlanes(makePlanes(3, 2, 4)),
        makeRleFileFromPlanes(makePlanes(3, 2, 1, 9, 2), 2),
    };
    for (const Bytes &file : files)
        for (std::size_t size = 0; size <= file.size(); ++size)
            expectVerdictForetold("first " + std::to_string(size) + " bytes", truncated(file, size));
}

// ---- what lies after the rows ----

// The bytes of a row that the end of the file cuts are that row's: neither
// trailing bytes nor a gap, whatever the row's start; bytes after the last
// whole row, or between it and a cut row, are still named.
struct AfterRowsCase {
    const char *name;
    Bytes file;
    bool cut;                  // a row runs past the end (row-outside)
    std::string trailing, gap; // the findings' lines, "" for none
};

void PrintTo(const AfterRowsCase &c, std::ostream *os) { *os << c.name; }

const sgitool::Finding *findingOf(const sgitool::SgiCheck &check, sgitool::CheckCode code) {
    for (const sgitool::Finding &f : check.findings)
        if (f.code == code) return &f;
    return nullptr;
}

class AfterRows : public testing::TestWithParam<AfterRowsCase> {};

TEST_P(AfterRows, NamesOnlyBytesNoRowHolds) {
    const AfterRowsCase &c = GetParam();
    sgitool::MemorySource source(c.file);
    const sgitool::SgiCheck check = sgitool::checkSgi(source);
    const sgitool::Finding *trailing = findingOf(check, sgitool::CheckCode::TrailingBytes);
    const sgitool::Finding *gap = findingOf(check, sgitool::CheckCode::Gap);
    EXPECT_EQ(trailing ? trailing->text : "", c.trailing);
    EXPECT_EQ(gap ? gap->text : "", c.gap);
    EXPECT_EQ(findingOf(check, sgitool::CheckCode::RowOutside) != nullptr, c.cut);
}

INSTANTIATE_TEST_SUITE_P(
    Files, AfterRows,
    testing::Values(AfterRowsCase{"CutRow", oneEntry(520, 6, {0x04, 0x42, 0x00}), true, "", ""},
                    AfterRowsCase{"CutRowAfterAGap", oneEntry(523, 6, {0xEE, 0xEE, 0xEE, 0x04, 0x42}), true, "",
                                  "3 bytes between rows that no row uses, at offset 520"},
                    AfterRowsCase{"CutRowFromTheHeader", oneEntry(10, 600, {0x04, 0x42, 0x00}), true, "", ""},
                    AfterRowsCase{"WholeRowThenBytes", oneEntry(520, 3, {0x04, 0x42, 0x00, 0xEE, 0xEE, 0xEE}),
                                  false, "3 bytes after the last row", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the damage rule: what the readers make of a row ----

// A row of width 4 (two bytes a sample when `wide`), alone in its file:
// exactly these findings, and damage (load refuses the file) exactly when
// one of them fails. Readers end a row at its first packet of count 0 and
// take no more than the width; the module decodes past such packets.
struct RuleCase {
    const char *name;
    Bytes row;
    bool wide;
    std::vector<sgitool::CheckCode> codes; // in the order check lists them
};

void PrintTo(const RuleCase &c, std::ostream *os) { *os << c.name; }

class RowRule : public testing::TestWithParam<RuleCase> {};

TEST_P(RowRule, FollowsWhatReadersAgreeOn) {
    using sgitool::CheckCode;
    const RuleCase &c = GetParam();
    const Bytes file = oneEntry(520, static_cast<std::uint32_t>(c.row.size()), c.row, c.wide);
    sgitool::MemorySource source(file);
    const sgitool::SgiCheck check = sgitool::checkSgi(source);
    std::vector<CheckCode> codes;
    for (const sgitool::Finding &f : check.findings) codes.push_back(f.code);
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(sgitool::firstDamage(check).empty(), check.verdict() != sgitool::Verdict::Fail)
        << sgitool::firstDamage(check);
}

using C = sgitool::CheckCode;
INSTANTIATE_TEST_SUITE_P(
    Rows, RowRule,
    testing::Values(RuleCase{"Terminated", {0x04, 0x07, 0x00}, false, {}},
                    // Bytes past the readers' end, whatever they are: a note.
                    RuleCase{"SlackAfterTheTerminator", {0x04, 0x07, 0x00, 0x04, 0x07, 0x00}, false, {C::RowSlack}},
                    RuleCase{"SlackThatTheModuleFindsCut", {0x04, 0x07, 0x00, 0xEE, 0xEE, 0xEE}, false, {C::RowSlack}},
                    RuleCase{"ZerosAfterTheWidth", {0x04, 0x07, 0x80, 0x80, 0x00}, false, {C::RowSlack}},
                    RuleCase{"ZeroRunAsTheLastPair", {0x04, 0x07, 0x00, 0x00}, false, {C::RowSlack}},
                    RuleCase{"SamplesPastTheWidthAfterAZero", {0x04, 0x07, 0x80, 0x02, 0x09, 0x00}, false,
                             {C::RowSlack}},
                    // The zero ends the row for the readers: no warning that it lacks one.
                    RuleCase{"UnterminatedAfterAZero", {0x04, 0x07, 0x80, 0x02, 0x09}, false, {C::RowSlack}},
                    RuleCase{"ZeroAlone", {0x04, 0x07, 0x80}, false, {}},
                    // Samples after a zero while the width wants them: damage.
                    RuleCase{"ZeroLiteralThenSamples", {0x02, 0x07, 0x80, 0x02, 0x09, 0x00}, false, {C::ZeroLiteral}},
                    RuleCase{"ZeroRunThenSamples", {0x02, 0x07, 0x00, 0x00, 0x02, 0x09, 0x00}, false, {C::ZeroRun}},
                    RuleCase{"ZeroThenTooFewSamples", {0x01, 0x07, 0x80, 0x01, 0x09, 0x00}, false,
                             {C::RowShort, C::ZeroLiteral}},
                    RuleCase{"ZeroThenACutPacket", {0x02, 0x07, 0x80, 0x83, 0x01}, false, {C::RowShort}},
                    RuleCase{"ZeroThenTooManySamples", {0x02, 0x07, 0x80, 0x05, 0x09, 0x00}, false, {C::ZeroLiteral}},
                    RuleCase{"LongBeforeAnyZero", {0x05, 0x07, 0x00}, false, {C::RowLong}},
                    RuleCase{"LongInTwoRuns", {0x04, 0x07, 0x02, 0x09, 0x00}, false, {C::RowLong}},
                    RuleCase{"CutBeforeAnyZero", {0x02, 0x07, 0x83, 0x01}, false, {C::PacketCut}},
                    RuleCase{"Short", {0x03, 0x07, 0x00}, false, {C::RowShort}},
                    // Two bytes a sample: the header is an element's low byte.
                    RuleCase{"WideZeroLiteralThenSamples",
                             {0x00, 0x02, 0x07, 0x07, 0x00, 0x80, 0x00, 0x02, 0x09, 0x09, 0x00, 0x00},
                             true,
                             {C::ZeroLiteral, C::TwoByteSamples}},
                    RuleCase{"WideZeroLiteralOfAnyHighByte",
                             {0x00, 0x02, 0x07, 0x07, 0x01, 0x80, 0x00, 0x02, 0x09, 0x09, 0x00, 0x00},
                             true,
                             {C::ZeroLiteral, C::TwoByteSamples}},
                    RuleCase{"WideSlack",
                             {0x00, 0x04, 0x07, 0x07, 0x00, 0x00, 0x00, 0x04, 0x07, 0x07, 0x00, 0x00},
                             true,
                             {C::TwoByteSamples, C::RowSlack}}),
    [](const auto &info) { return std::string(info.param.name); });

// The note names the bytes past the row's end and where they begin.
TEST(RowRule, NamesTheSlack) {
    const Bytes file = oneEntry(520, 7, {0x04, 0x07, 0x00, 0x04, 0x07, 0x00, 0x00});
    sgitool::MemorySource source(file);
    const sgitool::SgiCheck check = sgitool::checkSgi(source);
    const sgitool::Finding *slack = findingOf(check, sgitool::CheckCode::RowSlack);
    ASSERT_NE(slack, nullptr);
    EXPECT_EQ(slack->text, "row 0 of channel 0 ends at its zero packet, 4 bytes before its length entry does");
    EXPECT_EQ(slack->places.front().offset, 523);
}

// The line of a picture of no pixels gives no share of raw: there is none.
TEST(DescribePicture, GivesNoShareOfRawForNoPixels) {
    Bytes empty = makeHeader({.storage = 1, .xsize = 0, .ysize = 1, .zsize = 1});
    empty.resize(521);
    putBe32(empty, 512, 520);
    putBe32(empty, 516, 1); // a lone zero
    sgitool::MemorySource source(empty);
    EXPECT_EQ(sgitool::describePicture(sgitool::checkSgi(source)), "0 x 1, 1 channel, run-length, 1 byte a sample");
    Bytes one = oneEntry(520, 3, {0x04, 0x42, 0x00});
    sgitool::MemorySource sound(one);
    EXPECT_EQ(sgitool::describePicture(sgitool::checkSgi(sound)),
              "4 x 1, 1 channel, run-length, 1 byte a sample, 101.4 % of raw");
}

// ---- JSON strings ----

TEST(JsonString, KeepsUtf8AndEscapesEverythingElse) {
    const struct {
        std::string bytes, json;
    } cases[] = {
        {"plain.sgi", "\"plain.sgi\""},
        {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
        {std::string("\n\r\t\b\f\x01\x1f\x7f", 8), "\"\\n\\r\\t\\u0008\\u000c\\u0001\\u001f\x7f\""},
        {std::string("a\0b", 3), "\"a\\u0000b\""},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        // Not UTF-8: a lone byte, a cut sequence, an overlong form, a
        // surrogate, past U+10FFFF, a stray continuation byte.
        {"\xe9", "\"\\u00e9\""},
        {"\xe2\x82", "\"\\u00e2\\u0082\""},
        {"\xc0\x80", "\"\\u00c0\\u0080\""},
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},
        {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
        {"\x80z", "\"\\u0080z\""},
    };
    for (const auto &c : cases) EXPECT_EQ(sgitool::jsonString(c.bytes), c.json) << c.json;
}

} // namespace
