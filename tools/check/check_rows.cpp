/*
 * Compares the two readings of one walked run-length row, that of other readers and that of the
 * module, and records where they part. The caller has already walked the row, so nothing is read
 * here: the numbers in the facts, the table entry and the width decide everything. The tests are
 * mostly independent, so one row can add several findings. Offsets in the facts count from the
 * row's start and become file offsets when a place is made.
 */
#include "check/check_rows.h"

#include <string>

#include "packet.h"

namespace sgitool {

namespace {

std::string plural(std::uint64_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

void rowFindings(FindingList &found, const RowEntry &entry, const RowFacts &facts, std::uint64_t width) {
    const auto at = [&](std::uint64_t offset, std::string what) {
        return Place{entry.row, entry.channel, static_cast<std::int64_t>(entry.start + offset), std::move(what)};
    };
    // A packet that only the module's walk reaches, past the readers' end,
    // is cut for nobody that keeps its samples.
    const bool cut = facts.cut && !facts.zeroEnds;
    // Samples the module finds after a packet of count 0 that readers end
    // the row at, while the width still wants them.
    const bool zeroSplits = facts.zeroInside && facts.leading < width;
    // A cut row is not also called short or long: its sample count is only a result of the missing
    // bytes.
    if (cut) {
        found.add(CheckCode::PacketCut, [&] {
            return at(facts.cutAt, "has a last packet that lacks " + plural(facts.cutBy, "byte", "bytes") + " of the row");
        });
    } else if (facts.leading > width || facts.samples < width) {
        // The long case goes first and counts only samples before the first zero packet. At width
        // 256, 300 leading samples give "300 of 256" and row-long; 250 in the whole walk give "250
        // of 256" and row-short.
        const std::uint64_t samples = facts.leading > width ? facts.leading : facts.samples;
        found.add(samples < width ? CheckCode::RowShort : CheckCode::RowLong, [&] {
            return at(0, "decodes to " + std::to_string(samples) + " of " + plural(width, "sample", "samples"));
        });
    }
    if (!facts.zeroEnds && !facts.cut)
        found.add(CheckCode::NoTerminator, [&] { return at(0, "ends without a zero packet"); });
    if (zeroSplits) {
        const bool literal = sgi::isLiteral(facts.zeroHeader);
        found.add(literal ? CheckCode::ZeroLiteral : CheckCode::ZeroRun, [&] {
            return at(facts.zeroAt, std::string("holds a ") +
                                        (literal ? "literal packet of count 0 (0x80)" : "run packet of count 0 (0x00)") +
                                        ", where readers stop and the module reads on");
        });
    }
    // With a length entry of 70 and a readers' end at 67, the slack is 3 bytes.
    if (facts.zeroEnds && facts.leading == width && facts.readersEnd < entry.length) {
        const std::uint64_t slack = entry.length - facts.readersEnd;
        found.add(CheckCode::RowSlack, [&] {
            return at(facts.readersEnd, "ends at its zero packet, " + plural(slack, "byte", "bytes") + " before its length entry does");
        });
    }
    // The last argument adds the number of samples, not 1, so the code's count is a total of
    // samples over the rows.
    if (facts.outOfRange > 0)
        found.add(CheckCode::PixelRange, [&] {
            return at(0, "holds " + plural(facts.outOfRange, "sample", "samples") + " outside the range, the first " +
                             std::to_string(facts.firstOutValue) + " at x " + std::to_string(facts.firstOutAt));
        }, false, facts.outOfRange);
}

} // namespace sgitool
