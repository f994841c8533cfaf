// An SGI file as sgitool reads it itself, apart from the module: the header
// checked in the module's order, so that a refusal can be told exactly
// before the module is called, and the facts `info` adds to the probe's
// lines (bytes a sample, channels, and whether run-length rows end with a
// terminating zero packet).
#ifndef SGITOOL_SGI_FACTS_H
#define SGITOOL_SGI_FACTS_H

#include <cstdint>
#include <string>

#include "sgi_filter.h"

namespace sgitool {

struct SgiHeaderFacts {
    int storage = 0;        // 0 verbatim, 1 run-length
    int bytesPerSample = 0; // 1 or 2
    int dimension = 0;
    std::uint32_t width = 0, height = 0, channels = 0; // as stored, unsigned
};

// Reads the header of the file at `path` (of `size` bytes): "" when the
// module takes it, else the reason, e.g. "not an SGI file (it is a PNG
// file)", "width 32768 exceeds the 32767 the module reads".
std::string checkSgiHeader(const std::string &path, long long size, SgiHeaderFacts *facts);

// How many of a run-length file's rows end with a terminating zero packet,
// of how many; `complete` is false when the tables or a row could not be
// read whole.
struct RowEnds {
    std::uint64_t rows = 0, terminated = 0;
    bool complete = true;
};
RowEnds runLengthRowEnds(const std::string &path, const SgiHeaderFacts &facts);

} // namespace sgitool

#endif
