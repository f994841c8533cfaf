// PNG's chunks, as the readers of both builds check them: the file's end.
#ifndef SGITOOL_FORMATS_PNG_CHUNKS_H
#define SGITOOL_FORMATS_PNG_CHUNKS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace sgitool {

// Whether the bytes of a PNG file hold its chunks through a whole IEND,
// walked by their lengths from the signature, the checksum of IEND
// included; false with the reason otherwise. libspng does not notice
// IEND's checksum missing and stb never reads it: both readers ask this.
bool pngEndsWhole(const std::uint8_t *bytes, std::size_t size, std::string *error);

} // namespace sgitool

#endif
