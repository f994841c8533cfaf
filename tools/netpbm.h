// Netpbm files: the PAM, PGM and PPM headers `sgitool load` writes, and the
// reader of `sgitool save`.
#ifndef SGITOOL_NETPBM_H
#define SGITOOL_NETPBM_H

#include <cstdint>
#include <string>

#include "image_io.h"

namespace sgitool {

// The header of a PAM (TUPLTYPE GRAYSCALE, GRAYSCALE_ALPHA, RGB or
// RGB_ALPHA for 1 to 4 channels), PGM or PPM file of 8-bit samples.
std::string netpbmHeader(FileKind kind, std::int32_t width, std::int32_t height, int channels);

// Reads a PAM (P7), PGM (P5) or PPM (P6) file of any maxval up to 65535,
// scaled to 8 bits, into a bitmap as readImage() describes.
bool readNetpbm(const std::string &path, toolkit::Bitmap &out, std::string *error);

} // namespace sgitool

#endif
