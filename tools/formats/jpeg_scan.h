// What jpeg_check.cpp's walk of a JPEG file shares with the reading of a
// scan's entropy-coded data (jpeg_scan.cpp): the Huffman tables, and a
// scan as its header lays it out.
#ifndef SGITOOL_JPEG_SCAN_H
#define SGITOOL_JPEG_SCAN_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sgitool::jpeg_walk {

// What a part of the walk found: go on, or stop with a verdict; Leave
// stops the walk with the file taken as sound (a kind it does not check).
enum class Step { Go, Leave, EndsEarly, Corrupt };

// A Huffman table as libjpeg builds it for decoding.
struct Table {
    bool defined = false;
    std::uint8_t counts[17] = {}; // codes of each length, 1 to 16
    std::uint8_t symbols[256] = {};
    std::int32_t maxcode[18] = {}; // the largest code of each length, -1 for none
    std::int32_t offset[17] = {};  // a code's symbol index less the code
    std::uint16_t fast[256] = {};  // by the next 8 bits: length << 8 | symbol; 0 for a longer code

    // false where libjpeg refuses the table (JERR_BAD_HUFF_TABLE): a DC
    // symbol past 15, or a code that does not fit its length (every
    // code of all ones included).
    bool build(bool dc);
};

// A component of a scan: its blocks a unit (h x v in a scan of several
// components), its tables, and for a progressive AC scan the coefficients
// of each of its blocks made nonzero so far, by zigzag index.
struct ScanComponent {
    int h = 1, v = 1;
    std::uint32_t blocksAcross = 0, blocksDown = 0;
    const Table *dc = nullptr, *ac = nullptr;
    std::vector<std::uint64_t> *nonzero = nullptr;
};

struct Scan {
    int count = 0; // components
    ScanComponent comp[4];
    bool progressive = false;
    int ss = 0, se = 63, ah = 0;     // the band and the bit refined
    std::uint32_t restartInterval = 0; // units between restart markers, 0 for none
    std::uint64_t unitsAcross = 0, unitsDown = 0;
    int blocksInUnit = 1;
};

// Reads a scan's entropy-coded data from *at to the marker after it, every
// code of every unit, as libjpeg-turbo reads it; Go with *at at that
// marker.
Step readScan(const std::uint8_t *b, std::size_t size, const Scan &scan, std::size_t *at);

} // namespace sgitool::jpeg_walk

#endif
