// PNG, JPEG, BMP and TGA files read with stb_image for `sgitool save`.
#ifndef SGITOOL_STB_READ_H
#define SGITOOL_STB_READ_H

#include <string>

#include "image_io.h"

namespace sgitool {

// Decodes the whole file into a bitmap as readImage() describes.
bool readWithStb(const std::string &path, toolkit::Bitmap &out, std::string *error);

} // namespace sgitool

#endif
