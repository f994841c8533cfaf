// What `sgitool check` prints for one file: the verdict line, with -v a
// line for each finding and its first places and one for the module's
// verdict, or with --json one JSON object on one line.
//
//   OK   NAME  512 x 512, 4 channels, run-length, 1 byte a sample, 38.2 % of raw
//   WARN NAME  ...: 1536 of 1536 rows without a terminating zero (some readers refuse them)
//   FAIL NAME  ...: row 12 of channel 2 decodes to 250 of 256 samples; 1 more finding
#ifndef SGITOOL_CHECK_REPORT_H
#define SGITOOL_CHECK_REPORT_H

#include <string>

#include "check/sgi_check.h"

namespace sgitool {

// "512 x 512, 4 channels, run-length, 1 byte a sample, 38.2 % of raw"
// (the share of raw for run-length files of at least one pixel only: the
// file's size against a verbatim file's of the picture); "" when the
// header describes no picture.
std::string describePicture(const SgiCheck &check);

// The verdict line and, when `verbose`, the lines under it, each ending in
// a newline. In `name` every control character is shown as '?', so that a
// file takes its lines and no more.
std::string checkLines(const std::string &name, const SgiCheck &check, bool verbose);

// One object on one line, ending in a newline:
//   {"name":..., "verdict":"OK"|"WARN"|"FAIL", "size":..., "width":...,
//    "height":..., "channels":..., "storage":"verbatim"|"run-length",
//    "bytes_per_sample":..., "module":{"status":...,"name":...,"step":...},
//    "findings":[{"code":...,"severity":...,"count":...,"text":...,
//                 "places":[{"row":...,"channel":...,"offset":...,"what":...}]}]}
// A value the file does not give is null (a place leaves it out).
std::string checkJson(const std::string &name, const SgiCheck &check);

// The first finding of damage: bytes missing, or rows on whose pixels
// readers and the module do not agree (plane-cut, table-cut, row-outside,
// packet-cut, row-short, row-long, zero-literal, zero-run: the module loads
// most such files, keeping old bytes where rows are missing or short, and
// its own samples past a packet of count 0 where readers end the row), in
// the words of `check -v`: its code, its line and its
// first place ("row-short: row 12 of channel 2 decodes to 250 of 256
// samples [at 0x2a0]"); "" when the file has none.
std::string firstDamage(const SgiCheck &check);

// A JSON string of any bytes: UTF-8 as it stands, '"', '\' and control
// characters escaped, and every byte that is not part of valid UTF-8
// written as \u00XX, the code point of the byte's value.
std::string jsonString(const std::string &bytes);

} // namespace sgitool

#endif
