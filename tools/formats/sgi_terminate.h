// Run-length rows given a terminating zero packet: the module's saver ends
// each row with its last packet, and several readers (netpbm's sgitopnm,
// Pillow) refuse a row that does not end with a packet of count 0. The
// module's decoder never takes a row's last element as a packet, so the
// terminator changes no pixel.
//
// The file is rewritten where it lies: the header as it stands, the tables
// with each row's new start and length, then each row once, in file order,
// followed by one zero element (one byte, or two for two-byte samples).
// Table entries that name the same row still name one row, and rows whose
// bytes are the same can be stored once. The rows are the module's, which
// never end with a terminator: one is added to every row.
#ifndef SGITOOL_FORMATS_SGI_TERMINATE_H
#define SGITOOL_FORMATS_SGI_TERMINATE_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>


namespace sgitool {

// Where each row goes: the new tables (index order, as the file's) and the
// rows to copy, in the order they are written.
struct TerminatedLayout {
    std::vector<std::uint32_t> starts, lengths;
    // One entry index for each distinct row (start and length), in the
    // order of their old starts.
    std::vector<std::uint32_t> rows;
};

// The layout of a run-length file whose tables (index order) are
// `starts` and `lengths`, its rows to follow the tables from `rowsFrom` on,
// each `element` bytes longer. false with the reason when a row would end
// past 2 GiB, which no offset of the module reaches.
bool terminatedLayout(std::span<const std::uint32_t> starts, std::span<const std::uint32_t> lengths,
                      std::uint64_t rowsFrom, unsigned element, TerminatedLayout *layout, std::string *error);

// Whether rows with the same bytes (a flat sky, an alpha channel all 255)
// are stored once, every entry naming the one copy, or each where it is.
enum class IdenticalRows { Kept, StoredOnce };

// Gives every run-length row of the module's SGI file at `path` a
// terminating zero where the file lies: the rows move back, from the last
// to the first, each by the terminators before it, and the tables are
// written anew; the file grows by one element a row. With StoredOnce,
// rows whose bytes are the same are then stored once: the rows after a
// dropped one move forward over its room, from the first to the last, and
// the file is cut at the end of the last row. Holds the tables and 64 KiB
// of rows at a time (or one row, when a row is longer), never the file. A
// verbatim file is left as it is.
// false with the reason, also for rows that do not follow the tables one
// after another, in order, as the module writes them.
bool terminateInPlace(const std::string &path, IdenticalRows identical, std::string *error);

} // namespace sgitool

#endif
