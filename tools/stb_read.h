// JPEG, BMP and TGA files (and PNG files in the Windows build) read with
// stb_image for `sgitool save`.
#ifndef SGITOOL_STB_READ_H
#define SGITOOL_STB_READ_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "image_io.h"

namespace sgitool {

// Decodes the whole file (or the bytes of one) into a bitmap as
// readImage() describes.
bool readWithStb(const std::string &path, toolkit::Bitmap &out, std::string *error);
bool readWithStb(const std::uint8_t *bytes, std::size_t size, toolkit::Bitmap &out, std::string *error);

} // namespace sgitool

#endif
