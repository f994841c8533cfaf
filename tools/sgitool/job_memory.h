// What converting one file of a batch holds in memory at once, foretold
// from the input's header before the conversion, for the batch's budget
// (budget.h). The estimate follows what each path holds together at its
// peak: a picture decoded whole and the file it came from, a PNG being
// written (the picture and its deflated pieces), the module's and the
// check's row tables, and the stacks of the threads the conversion starts;
// rows that stream (an SGI load, a binary netpbm save, PAM written as it
// comes) count a few rows. An input that cannot be read, or whose header
// sgitool refuses, holds next to nothing: it fails at once. An input that
// is no regular file (a FIFO, a device), whose header cannot be read
// beforehand, counts as the most a conversion may hold.
#ifndef SGITOOL_SGITOOL_JOB_MEMORY_H
#define SGITOOL_SGITOOL_JOB_MEMORY_H

#include <cstdint>
#include <string>

#include "formats/picture.h"

namespace sgitool {

// sgitool load of the SGI file `input` to a file of `kind`.
std::uint64_t loadMemory(const std::string &input, FileKind kind);
// sgitool save of `input`, of any kind save reads, to an SGI file.
std::uint64_t saveMemory(const std::string &input);

} // namespace sgitool

#endif
