// What `--lenient` makes of a damaged SGI file: every row whose stored
// bytes are whole in the file and give the picture's width of samples as
// every reader decodes them (before any packet of count 0) is delivered
// exactly, through the codec's own row decoders; every other row is zero
// (transparent where there is alpha). A verbatim row is whole when its
// plane reaches it; a run-length row when both its table entries are in
// the file, it starts past the tables and ends within the file, and its
// packets, walked as `check` walks them (sgi_rows.h), give exactly the
// width before any packet of count 0.
//
// What it holds is bounded by what the file holds: the tables as far as
// the file has them, one stored row, one channel row and one picture row;
// the picture itself is held to the readers' bound (picture.h) before
// anything is read, since its rows are written out whole.
#ifndef SGITOOL_FORMATS_SGI_SALVAGE_H
#define SGITOOL_FORMATS_SGI_SALVAGE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/input_file.h"
#include "formats/sgi_facts.h"

namespace sgitool {

// How many picture rows a salvage gives zeros in, of how many, and the
// first of them as `check` numbers rows (from the bottom row, 0) with its
// channel; none when `missing` is 0.
struct SalvageCount {
    std::uint64_t missing = 0, rows = 0;
    std::uint32_t firstRow = 0, firstChannel = 0;
};

class SgiSalvage {
public:
    // Opens the file at `path` (of `size` bytes), whose header
    // checkSgiHeader() took into `facts`; false with the reason otherwise.
    bool open(const std::string &path, const SgiHeaderFacts &facts, std::uint64_t size, std::string *error);

    // The bytes of a picture row: width x channels samples, interleaved,
    // two-byte samples big-endian as the file stores them.
    std::size_t rowBytes() const { return row_.size(); }
    // The next row, top row first: rowBytes() bytes that stay until the
    // next call; null with the reason when the file could not be read.
    const std::uint8_t *next(std::string *error);
    // What the rows delivered so far left zero.
    const SalvageCount &count() const { return count_; }

private:
    // Channel c of file row y into channelRow_: false (and the row zero)
    // when it is missing or damaged.
    bool fetch(std::uint32_t c, std::uint32_t y, std::string *error, bool *failed);

    std::unique_ptr<InputFile> file_;
    SgiHeaderFacts facts_;
    std::uint64_t size_ = 0;
    std::vector<std::uint8_t> tables_; // run-length: as far as the file has them
    std::vector<std::uint8_t> stored_, channelRow_, row_;
    std::int64_t next_ = -1; // the file row next() delivers
    SalvageCount count_;
};

// The whole file counted as a salvage would deliver it, nothing kept:
// for a refusal to say what --lenient would salvage. false with the reason
// when it cannot be read.
bool countSalvage(const std::string &path, const SgiHeaderFacts &facts, std::uint64_t size, SalvageCount *count,
                  std::string *error);

// The same count, or nothing salvaged when the file cannot be read: what
// a refusal offers.
SalvageCount salvageCount(const std::string &path, const SgiHeaderFacts &facts, std::uint64_t size);

} // namespace sgitool

#endif
