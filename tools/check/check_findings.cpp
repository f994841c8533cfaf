// Every finding `sgitool check` reports, with its severity and sentence:
// the one table that the help, the README, docs/check.md and the JSON
// codes follow (the tool tests hold the documents to it).
#include "check/check_findings.h"

#include <algorithm>

#include "common/messages.h"
#include "sgi_filter.h"
#include "common/status_text.h"

namespace sgitool {

namespace {

// Indexed by the numeric value of CheckCode, so codeInfo() needs no search: a new code needs its
// row at the enumerator's own position. The order is visible to users too, since
// FindingList::take() lists the findings of one severity in it. The severity given here decides
// the verdict of a file, not just the word printed.
constexpr CodeInfo kCodes[] = {
    {CheckCode::Unreadable, "unreadable", Severity::Fail,
     "the file cannot be read: missing, a directory, not a regular file, or refused by the system (with its reason)"},
    {CheckCode::NotSgi, "not-sgi", Severity::Fail, "not an SGI file: the first two bytes are not 01 DA"},
    {CheckCode::HeaderCut, "header-cut", Severity::Fail, "the file ends within its 512-byte header"},
    {CheckCode::BadStorage, "bad-storage", Severity::Fail, "the storage byte is neither 0 (verbatim) nor 1 (run-length)"},
    {CheckCode::BadBpc, "bad-bpc", Severity::Fail, "the bytes a sample are neither 1 nor 2"},
    {CheckCode::BadDimension, "bad-dimension", Severity::Fail, "the dimension is not 1, 2 or 3"},
    {CheckCode::BadColormap, "bad-colormap", Severity::Fail,
     "the colour-map kind (byte 107) is above 3: the module refuses the file"},
    {CheckCode::ZeroSize, "zero-size", Severity::Fail, "a width, height or channel count of 0: there is no picture"},
    {CheckCode::PlaneCut, "plane-cut", Severity::Fail,
     "verbatim: the file ends before the end of the last plane (how many rows are missing)"},
    {CheckCode::TableCut, "table-cut", Severity::Fail, "run-length: the file ends within the start or length table"},
    {CheckCode::RowOutside, "row-outside", Severity::Fail,
     "a row that starts inside the header or tables, or ends past the end of the file"},
    {CheckCode::PacketCut, "packet-cut", Severity::Fail, "a row's last packet runs past the row's length"},
    {CheckCode::RowShort, "row-short", Severity::Fail,
     "a row that decodes to fewer samples than the width (how many): the module keeps old bytes in the rest"},
    {CheckCode::RowLong, "row-long", Severity::Fail,
     "a row that decodes to more samples than the width before its first zero packet (how many)"},
    {CheckCode::ZeroLiteral, "zero-literal", Severity::Fail,
     "a literal packet of count 0 (0x80) before the width is filled, followed by samples: readers end the row "
     "there, the module reads on"},
    {CheckCode::ZeroRun, "zero-run", Severity::Fail,
     "a run packet of count 0 (0x00) before the width is filled, followed by samples: readers end the row there, "
     "the module reads on"},
    {CheckCode::Module, "module", Severity::Fail,
     "the module refuses the file, with its status, where no other finding explains why"},
    {CheckCode::TooLarge, "too-large", Severity::Warn,
     "a width or height beyond the 32767 that the module reads (or more rows than check walks)"},
    {CheckCode::Channels, "channels", Severity::Note,
     "a channel count other than 1, 3 or 4 (2 is grey and alpha): sgitool's own reader loads it, the module does not"},
    {CheckCode::TwoByteSamples, "two-byte-samples", Severity::Note,
     "2 bytes a sample: sgitool's own reader keeps all 16 bits, the module and several readers 8 of each"},
    {CheckCode::Dimension, "dimension", Severity::Warn,
     "a dimension of 1 with more than one row or channel, or of 2 with more than one channel: readers that go by "
     "it read less"},
    {CheckCode::Colormap, "colormap", Severity::Warn,
     "a colour-map field other than 0 (dithered, screen or colour-map files): the pixels are not plain colour"},
    {CheckCode::NoTerminator, "no-terminator", Severity::Warn,
     "rows that end without a zero packet (how many of how many): some readers refuse them"},
    {CheckCode::RowsOverlap, "rows-overlap", Severity::Warn, "rows whose stored bytes overlap without being the same row"},
    {CheckCode::PixelRange, "pixel-range", Severity::Warn, "samples outside the header's minimum and maximum"},
    {CheckCode::Name, "name", Severity::Note,
     "the name field without a terminating NUL, or holding bytes other than printable text"},
    {CheckCode::RowsShared, "rows-shared", Severity::Note,
     "rows stored once and used by several table entries (legal, and a known way to save room)"},
    {CheckCode::RowSlack, "row-slack", Severity::Note,
     "a row's length entry gives bytes past the row's end, its zero packet once the width is filled (how many): "
     "readers and the module pass over them"},
    {CheckCode::Gap, "gap", Severity::Note, "bytes that no row uses, between the tables and the rows or between rows"},
    {CheckCode::TrailingBytes, "trailing-bytes", Severity::Note, "bytes after the last row or plane"},
};

constexpr std::size_t kCodeCount = sizeof kCodes / sizeof kCodes[0];
// TrailingBytes stands for the last enumerator here, so a code added to CheckCode goes before it,
// with its row at the same place in the table.
static_assert(static_cast<std::size_t>(CheckCode::TrailingBytes) + 1 == kCodeCount, "a row for every code");

// A matching count would still let two rows be swapped, and codeInfo() would then give one code
// the severity and name of another. Comparing each row's code with its index at compile time rules
// that out.
constexpr bool inCodeOrder() {
    for (std::size_t i = 0; i < kCodeCount; ++i)
        if (static_cast<std::size_t>(kCodes[i].code) != i) return false;
    return true;
}
static_assert(inCodeOrder(), "the table is in the order of CheckCode");

} // namespace

// Both the verbose lines and the JSON print these words, so a change here changes both outputs.
// Note is the default case.
const char *severityName(Severity severity) {
    switch (severity) {
    case Severity::Fail: return "fail";
    case Severity::Warn: return "warn";
    default: return "note";
    }
}

// checkLines() cuts or pads this word to five characters, so a word longer than four letters would
// lose the space before the file name.
const char *verdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::Fail: return "FAIL";
    case Verdict::Warn: return "WARN";
    default: return "OK";
    }
}

std::span<const CodeInfo> checkCodes() { return kCodes; }
// The index is not checked; it relies on the two assertions above, which tie each enumerator to
// its row.
const CodeInfo &codeInfo(CheckCode code) { return kCodes[static_cast<std::size_t>(code)]; }

// Prints the numbers as they are, so callers test for a row of 0 or more first. firstDamage()
// compares the start of a finding's line with this wording to avoid saying the row twice.
std::string rowName(std::int64_t row, std::int64_t channel) {
    return "row " + std::to_string(row) + " of channel " + std::to_string(channel);
}

// Makes a slot with a count of 0 for every code, in table order, because add(), count() and
// setText() index the slots directly by code.
FindingList::FindingList() {
    for (const CodeInfo &info : kCodes) {
        Finding empty;
        empty.code = info.code;
        slots_.push_back(std::move(empty));
    }
}

// Goes over the slots once for each severity; as the slots lie in code order, the result is sorted
// by severity and then by code. The reports and addModuleVerdict() depend on that order.
std::vector<Finding> FindingList::take() {
    std::vector<Finding> found;
    for (const Severity severity : {Severity::Fail, Severity::Warn, Severity::Note}) {
        for (Finding &f : slots_) {
            if (f.count == 0 || codeInfo(f.code).severity != severity) continue;
            // A line given through setText() is kept. Otherwise, a first place in row 4 of channel
            // 1 with the words "ends early" and 3 sites gives "row 4 of channel 1 ends early (and
            // 2 more rows)". The number comes from sites, the calls of add(), because count can
            // grow by more than one in a call.
            if (f.text.empty() && !f.places.empty()) {
                const Place &first = f.places.front();
                f.text = first.row >= 0 ? rowName(first.row, first.channel) + " " + first.what : first.what;
                if (f.sites > 1)
                    f.text += " (and " + std::to_string(f.sites - 1) + " more" + (first.row >= 0 ? " rows)" : ")");
            }
            found.push_back(std::move(f));
        }
    }
    // The slots have been moved from, and with none left add() and count() have nothing to index:
    // take() is the last call on a list.
    slots_.clear();
    return found;
}

// A fail settles the verdict at once, while a warning is only remembered because a fail may still
// follow. Notes alone leave it at Ok.
Verdict SgiCheck::verdict() const {
    Verdict v = Verdict::Ok;
    for (const Finding &f : findings) {
        const Severity s = codeInfo(f.code).severity;
        if (s == Severity::Fail) return Verdict::Fail;
        if (s == Severity::Warn) v = Verdict::Warn;
    }
    return v;
}

// True when some instance was added with `refuses` set. addModuleVerdict() asks this so that a
// refusal already accounted for is not reported a second time.
bool SgiCheck::refusalExplained() const {
    return std::any_of(findings.begin(), findings.end(), [](const Finding &f) { return f.refuses; });
}

SgiCheck unreadableFile(const std::string &reason) {
    SgiCheck check;
    FindingList found;
    // An empty file is an SGI file cut within its header as much as it is
    // anything.
    const CheckCode code = reason == message::kIsEmpty ? CheckCode::HeaderCut : CheckCode::Unreadable;
    // With -1 for the row, take() uses the reason alone as the finding's line. The final true
    // marks the module's refusal as explained by this finding.
    found.add(code, [&] { return Place{-1, -1, -1, reason}; }, true);
    check.findings = found.take();
    return check;
}

// Adds a finding in two cases: the module refused the file and no finding explains it, or it
// reported success but delivered a number of rows other than the height. The findings must already
// be in take()'s order, as the new one is inserted among them.
void addModuleVerdict(SgiCheck &check, const ModuleVerdict &module) {
    check.module = module;
    // The verdict is stored before this return, so the reports can tell that the module did not
    // run and leave out its line or write null.
    if (!module.ran) return;
    std::string text;
    if (module.status != STATUS_OK) {
        if (check.refusalExplained()) return;
        text = std::string(module.loaded ? "the module refuses the file: " : "the module's probe refuses the file: ") +
               describeStatus(module.status);
        if (!check.moduleLimit.empty()) text += "; " + check.moduleLimit;
    } else if (module.loaded && module.rows != module.height) {
        text = "the module delivered " + std::to_string(module.rows) + " of " + std::to_string(module.height) + " rows";
    } else {
        return;
    }
    // In its place among the fail findings: after every code before it.
    const auto at = std::find_if(check.findings.begin(), check.findings.end(), [](const Finding &f) {
        // Stops at the first finding that is not a fail or has a later code. With zero-run and
        // too-large present, the new finding goes between them; with no such finding it goes at
        // the end.
        return codeInfo(f.code).severity != Severity::Fail || f.code > CheckCode::Module;
    });
    // Built by hand, since take() has already run. One site and a count of 1 make checkLines()
    // print it as a single line, and the place of -1 values adds no bracket to it.
    Finding finding{CheckCode::Module, 1, 1, text, {Place{-1, -1, -1, text}}, false};
    check.findings.insert(at, std::move(finding));
}

} // namespace sgitool
