// BMP and TGA files (and JPEG files in the Windows build, which has no
// libjpeg-turbo: jpeg_read.h) read with stb_image for `sgitool save`.
//
// Before stb decodes anything, the header must describe a picture an SGI
// file holds, and the file must hold the pixel data that header needs: an
// uncompressed BMP's rows, each padded to four bytes, from its data offset;
// a TGA's pixels after its ID and colour map, or for a run-length TGA the
// packets of every pixel (walked, not decoded). stb would decode a file
// cut short with black or unset pixels; here it is refused with the reason.
// A JPEG's markers and entropy-coded data are walked as libjpeg-turbo
// reads them (jpeg_check.h): one cut short or whose data is corrupt is
// refused in the Linux build's words, and so is one stb fails on.
// What stb allocates while it decodes is counted, and bounded by the
// readers' one bound (image_io.h's withinReadBound()). 16-bit samples are
// made 8-bit by the tool's rule (eightBitSample()).
#ifndef SGITOOL_STB_READ_H
#define SGITOOL_STB_READ_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "formats/picture.h"

namespace sgitool {

// A picture as stb_image decodes it: rows top first, 1 to 4 channels of
// 8-bit samples (grey, grey with alpha, RGB, RGBA), held once.
class StbPicture {
public:
    // Checks and decodes the bytes of a file; false with the reason.
    // `copied`: the caller copies the pixels into a bitmap, which then
    // counts against the same bound.
    bool decode(const std::uint8_t *bytes, std::size_t size, bool copied, std::string *error);

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    int channels() const { return channels_; }
    // Row y counted from the top: width() x channels() bytes.
    const std::uint8_t *row(std::int32_t y) const {
        return pixels_.get() + static_cast<std::size_t>(y) * width_ * channels_;
    }

private:
    std::unique_ptr<std::uint8_t, void (*)(void *)> pixels_{nullptr, nullptr};
    std::int32_t width_ = 0, height_ = 0;
    int channels_ = 0;
};

// Decodes the whole file (or the bytes of one) into a bitmap as
// readImage() describes.
bool readWithStb(const std::string &path, toolkit::Bitmap &out, std::string *error);
bool readWithStb(const std::uint8_t *bytes, std::size_t size, toolkit::Bitmap &out, std::string *error);

// stb_image's allocator (STBI_MALLOC, STBI_REALLOC, STBI_FREE in
// stb_impl.cpp): while StbPicture::decode() runs on a thread, it counts
// what stb holds on that thread and refuses what would pass the bound.
void *stbAllocate(std::size_t size);
void *stbReallocate(void *block, std::size_t size);
void stbRelease(void *block);

} // namespace sgitool

#endif
