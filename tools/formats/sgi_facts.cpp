/*
 * Finds out from an SGI file's own bytes whether it can be loaded and what it holds.
 * sgiHeaderFaults decodes the 512-byte header and lists what is wrong; checkSgiHeader reads that
 * header from disk and passes on the first fault. The facts filled there feed loadRefusal and
 * runLengthRowEnds, which go back to the file for the run-length tables, so the header check has
 * to come first. SgiStreamNeed parses the same header and tables from the chunks of a stream, to
 * tell how many bytes are worth taking.
 */
#include "formats/sgi_facts.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/messages.h"
#include "files/input_file.h"
#include "formats/sgi_rows.h"
#include "formats/sniff.h"

namespace sgitool {

namespace {

constexpr std::size_t kHeaderSize = 512;

// The result is 32 bits wide so that be32 can shift it left by 16 without overflowing a signed
// int. Bytes 0x01 0xDA give 474, the SGI magic number.
std::uint32_t be16(const std::uint8_t *p) { return std::uint32_t{p[0]} << 8 | p[1]; }
std::uint32_t be32(const std::uint8_t *p) { return be16(p) << 16 | be16(p + 2); }

} // namespace

std::vector<HeaderFault> sgiHeaderFaults(const std::uint8_t *h, std::size_t got, long long size,
                                         SgiHeaderFacts *facts) {
    std::vector<HeaderFault> faults;
    // The length is tested first, so be16 never looks at bytes that were not read.
    if (got < 2 || be16(h) != 474) {
        const FileKind other = sniffKind(h, got);
        faults.push_back({"not-sgi",
                          other == FileKind::Unknown || other == FileKind::Sgi
                              ? std::string(message::kNotSgi)
                              : std::string(message::kNotSgi) + " (it is " + aKind(other) + " file)",
                          0});
        return faults;
    }
    if (got < kHeaderSize) {
        faults.push_back({"header-cut", "ends within its 512-byte header (" + std::to_string(size) + " bytes)", -1});
        return faults;
    }
    // From here faults pile up without an early return, and the facts are stored before they are
    // judged: a caller that gets faults may also hold values out of range.
    facts->storage = h[2];
    facts->bytesPerSample = h[3];
    facts->dimension = static_cast<int>(be16(h + 4));
    facts->width = be16(h + 6);
    facts->height = be16(h + 8);
    facts->channels = be16(h + 10);
    // The search stops after the field's 80 bytes, so a name with no NUL takes all 80 and never
    // runs into the fields behind it.
    const void *nul = std::memchr(h + 24, 0, 80);
    facts->name.assign(reinterpret_cast<const char *>(h + 24),
                       nul ? static_cast<const std::uint8_t *>(nul) - (h + 24) : 80);
    if (h[2] > 1)
        faults.push_back({"bad-storage",
                          "storage kind " + std::to_string(h[2]) + " is neither verbatim (0) nor run-length (1)", 2});
    if (h[3] != 1 && h[3] != 2)
        faults.push_back({"bad-bpc", std::to_string(h[3]) + " bytes a sample (the format has 1 or 2)", 3});
    if (facts->dimension < 1 || facts->dimension > 3)
        faults.push_back(
            {"bad-dimension", "dimension " + std::to_string(facts->dimension) + " (the format has 1, 2 or 3)", 4});
    if (h[107] > 3)
        faults.push_back({"bad-colormap", "colour map kind " + std::to_string(h[107]) + " (the format has 0 to 3)", 107});
    const std::uint32_t largest = SGI_MAX_DIMENSION;
    const auto beyond = [&] { return " exceeds the " + std::to_string(largest) + " the module reads"; };
    if (facts->width > largest) faults.push_back({"too-large", "width " + std::to_string(facts->width) + beyond(), 6});
    if (facts->height > largest)
        faults.push_back({"too-large", "height " + std::to_string(facts->height) + beyond(), 8});
    return faults;
}

std::string checkSgiHeader(const std::string &path, long long size, SgiHeaderFacts *facts) {
    std::uint8_t h[kHeaderSize] = {};
    std::size_t got = 0;
    {
        InputFile file(path);
        if (file.fd() < 0) return message::withSystemReason(message::kCannotOpen);
        got = readFully(file.fd(), h, kHeaderSize);
    }
    const std::vector<HeaderFault> faults = sgiHeaderFaults(h, got, size, facts);
    return faults.empty() ? "" : faults.front().reason;
}

std::string channelsRefusal(std::uint32_t channels) {
    if (channels == 1 || channels == 3 || channels == 4) return "";
    return std::to_string(channels) + (channels == 1 ? " channel" : " channels") +
           (channels == 2 ? " (grey and alpha)" : "") + ": the module loads 1, 3 or 4 channels";
}

std::string loadRefusal(const std::string &path, const SgiHeaderFacts &facts) {
    // The module's limits: every byte it reads lies below 2 GiB, and a row
    // takes at most two bytes a sample and a packet header a sample, and
    // one packet more.
    constexpr std::uint64_t kLastOffset = 0x7FFFFFFF;
    const std::uint64_t sample = static_cast<std::uint64_t>(facts.bytesPerSample);
    const std::uint64_t rows = std::uint64_t{facts.height} * facts.channels;
    if (facts.storage == 0) {
        // Computed in 64 bits, because the product can pass 32: 32767 x 32767 x 3 channels of one
        // byte end at 3221029379, which is refused.
        const std::uint64_t end = kHeaderSize + rows * facts.width * sample;
        if (end <= kLastOffset) return "";
        return "its planes end at byte " + std::to_string(end) + ", past the 2 GiB the module reads";
    }
    InputFile file(path);
    std::vector<std::uint8_t> tables(static_cast<std::size_t>(8 * rows));
    if (!readAt(file.fd(), kHeaderSize, tables.data(), tables.size())) return "";
    // For a width of 100 this is 202 bytes at one byte a sample and 404 at two.
    const std::uint64_t capacity = (2 * std::uint64_t{facts.width} + 2) * sample;
    for (std::uint64_t i = 0; i < rows; ++i) {
        // Row i has its start in the first table and its length `rows` entries later. With a
        // height of 4, i = 5 is reported as row 1 of channel 1.
        const std::uint64_t start = be32(&tables[4 * i]), length = be32(&tables[4 * (rows + i)]);
        // The tables go channel by channel, each from the bottom row up.
        const std::string row =
            "row " + std::to_string(i % facts.height) + " of channel " + std::to_string(i / facts.height);
        if (length > capacity)
            return "the run-length table gives " + row + " " + std::to_string(length) + " bytes, more than a row " +
                   std::to_string(facts.width) + " wide takes (" + std::to_string(capacity) +
                   "): the width or the table is damaged";
        if (start + length > kLastOffset)
            return "the run-length table puts " + row + " at byte " + std::to_string(start) +
                   ", past the 2 GiB the module reads";
    }
    return "";
}

RowEnds runLengthRowEnds(const std::string &path, const SgiHeaderFacts &facts) {
    RowEnds ends;
    // A file that is not run-length reports 0 of 0 rows and stays complete.
    if (facts.storage != 1) return ends;
    InputFile file(path);
    std::string error;
    const long long size = file.openedSize(&error);
    // The tables, then each row on its own: never the whole file.
    const std::uint64_t rows = std::uint64_t{facts.height} * facts.channels;
    // Tables the file cannot hold are never sized.
    if (size < 0 || kHeaderSize + 8 * rows > static_cast<std::uint64_t>(size)) {
        ends.complete = false;
        return ends;
    }
    std::vector<std::uint8_t> tables(static_cast<std::size_t>(8 * rows));
    if (!readAt(file.fd(), kHeaderSize, tables.data(), tables.size())) {
        ends.complete = false;
        return ends;
    }
    const std::uint8_t *starts = tables.data();
    const std::uint8_t *lengths = starts + 4 * rows;
    const RowLimits limits{facts.width, facts.bytesPerSample == 2 ? 2 : 1};
    std::vector<std::uint8_t> row;
    for (std::uint64_t r = 0; r < rows; ++r) {
        const std::uint64_t start = be32(starts + 4 * r), length = be32(lengths + 4 * r);
        // A row the file cannot hold is never sized.
        if (start + length > static_cast<std::uint64_t>(size)) {
            // A bad row clears the flag but does not end the loop, so the counts still cover the
            // rows that could be read.
            ends.complete = false;
            continue;
        }
        row.resize(static_cast<std::size_t>(length));
        if (!readAt(file.fd(), start, row.data(), row.size())) {
            ends.complete = false;
            continue;
        }
        ++ends.rows;
        if (walkRow(row, limits).terminated) ++ends.terminated;
    }
    return ends;
}

// Where a byte belongs depends on seen_ alone, so the input may be cut into chunks at any point,
// even inside a table entry.
std::uint64_t SgiStreamNeed::see(const std::uint8_t *bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i, ++seen_) {
        if (seen_ < kHeaderSize) {
            header_[seen_] = bytes[i];
            // Runs on the header's last byte, so tablesEnd_ is set before the next byte is
            // compared with it.
            if (seen_ + 1 == kHeaderSize) readHeader();
        } else if (seen_ < tablesEnd_) {
            // A table's bytes: each 4-byte entry, start or length, as it
            // ends.
            word_ = word_ << 8 | bytes[i];
            // word_ needs no reset between entries: four shifts by 8 push the old value out of its
            // 32 bits. Bytes 512 to 515 make entry 0.
            if ((seen_ - kHeaderSize) % 4 == 3) readEntry((seen_ - kHeaderSize) / 4, word_);
            if (seen_ + 1 == tablesEnd_) {
                // The sum of the two maxima can exceed the true end but never falls short of it.
                // Rows at 600 (10 bytes) and 700 (5 bytes) end at 705 exactly, at 710 by the sum.
                const std::uint64_t end = rows_ <= kExactRows ? farthest_ : largestStart_ + largestLength_;
                // Entries may point before the end of the tables, which are needed in any case.
                need_ = std::max(tablesEnd_, end);
                // Assigning a fresh vector gives the memory back; clear() would keep the capacity.
                starts_ = std::vector<std::uint32_t>();
            }
        }
    }
    if (seen_ >= 2 && be16(header_) != 474) return seen_; // not SGI: nothing more
    return std::min<std::uint64_t>(need_, kMaxInputBytes);
}

// On refusal need_ keeps its initial 512 and tablesEnd_ stays 0, so see() passes over the bytes
// that follow.
void SgiStreamNeed::readHeader() {
    const std::uint32_t storage = header_[2], bytesPerSample = header_[3];
    const std::uint64_t width = be16(header_ + 6), height = std::max<std::uint32_t>(be16(header_ + 8), 1),
                        channels = std::max<std::uint32_t>(be16(header_ + 10), 1);
    // A header the check refuses is all there is to read.
    if (storage > 1 || (bytesPerSample != 1 && bytesPerSample != 2) || width > SGI_MAX_DIMENSION ||
        height > SGI_MAX_DIMENSION)
        return;
    const std::uint64_t rows = height * channels;
    if (storage == 0) {
        need_ = kHeaderSize + rows * width * bytesPerSample;
    } else {
        // Two tables of 4 bytes a row: 2 rows of 3 channels make 6 entries in each, ending at byte
        // 560.
        tablesEnd_ = kHeaderSize + rows * 8;
        rows_ = rows;
        // Provisional: see() raises it once the last entry shows where the rows end.
        need_ = tablesEnd_;
    }
}

// Entry `index` of the two tables, the starts' then the lengths'.
void SgiStreamNeed::readEntry(std::uint64_t index, std::uint32_t value) {
    // All starts arrive before the first length, so starts_ is full when lengths look up their
    // partners: with 6 rows, entry 8 pairs with starts_[2].
    if (index < rows_) {
        largestStart_ = std::max<std::uint64_t>(largestStart_, value);
        if (rows_ <= kExactRows) starts_.push_back(value);
        return;
    }
    largestLength_ = std::max<std::uint64_t>(largestLength_, value);
    if (rows_ <= kExactRows) farthest_ = std::max(farthest_, std::uint64_t{starts_[index - rows_]} + value);
}

} // namespace sgitool
