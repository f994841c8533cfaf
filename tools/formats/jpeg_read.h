// JPEG files read with libjpeg-turbo for `sgitool save`, in the Linux build
// (Debian has no libjpeg-turbo for mingw: the Windows build reads JPEG with
// stb_image, stb_read.h).
//
// Baseline and progressive files, grey, YCbCr and RGB, and CMYK and YCCK
// as Adobe writes them (the samples stored inverted), become grey or RGB
// pictures of 8-bit samples, held once. A large picture of one scan is
// decoded in bands on several threads, and `save` hands its rows to the
// module top first as they come (image_rows.h); any other is decoded whole
// before the save starts. The EXIF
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
#include <vector>

#include "toolkit.h"

namespace sgitool {

// A picture decoded from a JPEG file: rows top first, 1 (grey) or 3 (RGB)
// channels.
class JpegPicture {
public:
    JpegPicture();
    ~JpegPicture(); // stops and waits for decoders still at work

    // Decodes the bytes of a file; false with the reason.
    bool decode(const std::uint8_t *bytes, std::size_t size, std::string *error);
    // The same, but a large picture of one scan is decoded on after this
    // returns, in bands on threads of its own (streamed()), each row ready
    // once waitForRow() says so; the bytes are kept until then. false with
    // the reason where the header or a picture decoded whole fails.
    bool start(std::vector<std::uint8_t> bytes, std::string *error);
    bool streamed() const { return stream_ != nullptr; }
    // Waits until row y (from the top) is decoded; false with the reason
    // when its band's decoding failed. Always true for a picture decoded
    // whole.
    bool waitForRow(std::int32_t y, std::string *error);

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
    struct Stream;
    bool keep(int code, std::uint8_t *pixels, std::uint32_t width, std::uint32_t height, int channels,
              std::string *error);

    std::unique_ptr<std::uint8_t, Free> pixels_;
    std::int32_t width_ = 0, height_ = 0;
    int channels_ = 0;
    std::unique_ptr<Stream> stream_; // after pixels_: gone before them
};

// Decodes a whole JPEG file into a bitmap as readImage() describes.
bool readJpeg(const std::string &path, toolkit::Bitmap &out, std::string *error);

} // namespace sgitool

#endif
