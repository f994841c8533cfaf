// The findings of one stored run-length row, judged by what readers make
// of it as well as by what the module makes of it.
//
// Other readers end a row at its first packet of count 0 (the terminator
// that careful writers append, or one inside the row) and take no more
// than the width; the module decodes on past packets of count 0 and keeps
// the first `width` samples. A row is damaged where the two, or the readers
// among themselves, come to different pixels:
//   - fewer samples than the width (row-short): the module keeps old bytes
//     in the rest of the channel row, readers zeros or bytes of their own;
//   - more samples than the width before the first packet of count 0
//     (row-long): most readers refuse the file;
//   - a packet of count 0 before the width is filled that the module reads
//     past to further samples (zero-literal, zero-run): those samples are
//     the module's alone;
//   - a last packet cut by the row's length before the first packet of
//     count 0 (packet-cut): readers refuse the file.
// Bytes after the readers' end of a row whose width is filled are passed
// over by all of them: a note (row-slack), whatever the module's walk
// makes of them.
#ifndef SGITOOL_CHECK_ROWS_H
#define SGITOOL_CHECK_ROWS_H

#include <cstdint>

#include "check/check_findings.h"
#include "formats/sgi_rows.h"

namespace sgitool {

// A row's table entry: its row (0 the bottom), channel, start and length.
struct RowEntry {
    std::int64_t row = 0, channel = 0;
    std::uint64_t start = 0, length = 0;
};

// Adds the findings of the row at `entry`, walked into `facts`, to `found`.
void rowFindings(FindingList &found, const RowEntry &entry, const RowFacts &facts, std::uint64_t width);

} // namespace sgitool

#endif
