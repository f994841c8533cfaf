// The PNG writer of `sgitool load` and the demo's previews.
#ifndef SGITOOL_PNG_H
#define SGITOOL_PNG_H

#include <cstdint>
#include <string>

#include "files.h"

namespace sgitool {

// Writes a PNG of 1 to 4 channels into `out`. `bottomUp` says the rows lie
// bottom row first in memory.
bool writePng(OutputFile &out, std::int32_t width, std::int32_t height, int channels,
              const std::uint8_t *pixels, bool bottomUp);
// The same straight to a file (committed when complete).
bool writePngFile(const std::string &path, std::int32_t width, std::int32_t height, int channels,
                  const std::uint8_t *pixels, bool bottomUp, std::string *error);

} // namespace sgitool

#endif
