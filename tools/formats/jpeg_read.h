// JPEG files read with libjpeg-turbo for `sgitool save`, in the Linux build
// (Debian has no libjpeg-turbo for mingw: the Windows build reads JPEG with
// stb_image, stb_read.h).
//
// Baseline and progressive files, grey, YCbCr and RGB, and CMYK and YCCK
// as Adobe writes them (the samples stored inverted), become grey or RGB
// pictures of 8-bit samples, held once: the module asks for the bottom row
// first, so the picture is decoded whole before the save starts. The EXIF
// orientation is not applied (as ImageMagick's convert leaves it without
// -auto-orient). A file that ends early or whose data is corrupt, whose
// picture is larger than an SGI file holds or would take more than the
// readers' bound (image_io.h's withinReadBound(), the decoder's
// coefficients of a progressive file counted) is refused with the reason
// in plain words, before any pixels are decoded where the header tells.
#ifndef SGITOOL_JPEG_READ_H
#define SGITOOL_JPEG_READ_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "toolkit.h"

namespace sgitool {

// A picture decoded from a JPEG file: rows top first, 1 (grey) or 3 (RGB)
// channels.
class JpegPicture {
public:
    // Decodes the bytes of a file; false with the reason.
    bool decode(const std::uint8_t *bytes, std::size_t size, std::string *error);

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    int channels() const { return channels_; }
    // Row y counted from the top: width() x channels() bytes.
    const std::uint8_t *row(std::int32_t y) const {
        return pixels_.get() + static_cast<std::size_t>(y) * width_ * channels_;
    }

private:
    struct Free {
        void operator()(std::uint8_t *p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, Free> pixels_;
    std::int32_t width_ = 0, height_ = 0;
    int channels_ = 0;
};

// Decodes a whole JPEG file into a bitmap as readImage() describes.
bool readJpeg(const std::string &path, toolkit::Bitmap &out, std::string *error);

} // namespace sgitool

#endif
