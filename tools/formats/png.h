// PNG files around the module: the reader of `sgitool save` and the writer
// of `sgitool load`, the demo's previews and the sample writer.
//
// Reading: files of every colour type and bit depth, palettes and tRNS
// transparency included, interlaced or not, become a picture of 8-bit
// samples (16-bit samples made 8-bit by picture.h's eightBitSample(), the
// nearest value, unless they are asked for as they are; 1, 2 and 4 bits
// scaled up). A file whose chunks or
// checksums are wrong, that ends early (even inside IEND's checksum) or
// lacks its IEND, whose zlib stream is damaged, too short or too long,
// that has a palette index past its palette, that is wider or higher than
// 32767, or whose picture would pass the readers' bound
// (withinReadBound()) is refused with the reason, before any pixels are
// decoded where the header tells. Ancillary chunks other than tRNS are
// checked against their checksums and otherwise passed over.
//
// Writing: 1 to 4 channels of 8-bit or 16-bit samples (big-endian, as PNG
// stores them), as the picture has them; where asked for, the picture is
// reduced losslessly first, for the whole picture at once: RGBA whose alpha
// is opaque everywhere is written as RGB, and red = green = blue everywhere
// as grey (with its alpha, if any). Each row gets
// the filter whose bytes have the smallest sum of magnitudes, and the rows
// are deflated as one zlib stream at a level from 1 (fastest) to 12
// (smallest), by default one chosen by the picture's size.
//
// Both builds read and write with the same code (png_decode.cpp,
// png_write.cpp) over deflate.h: libdeflate on Linux, zlib on Windows. The
// Linux build keeps a second reader over libspng (png_read.cpp), which the
// tests and the fuzzer hold the first to.
#ifndef SGITOOL_PNG_H
#define SGITOOL_PNG_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "files/output_file.h"
#include "toolkit.h"

namespace sgitool {

constexpr int kMinPngLevel = 1;
constexpr int kMaxPngLevel = 12;
// The level when none is asked for: by the picture's size. Pictures of up
// to 4 MiB of samples (1024 x 1024 RGBA), textures most of all, at level 1,
// where a higher level costs far more time than it saves bytes (at 5 the
// deflate takes most of the conversion, for 1 to 2 % fewer bytes); larger
// ones, deflated in pieces on several threads, at 5, within a few per cent
// of ImageMagick's bytes.
constexpr int kDefaultPngLevel = 0;
constexpr std::uint64_t kSmallPictureBytes = 4u << 20;
constexpr int kSmallPictureLevel = 1;
constexpr int kLargePictureLevel = 5;

class PngPicture;

// Decodes the bytes of a PNG file into `picture`: 1 to 4 channels (grey,
// grey and alpha, RGB, RGBA; grey or RGB with a tRNS colour get alpha, a
// palette RGB or, with tRNS, RGBA). The bytes are used up: the IDAT data is
// moved together where it lies. false with the reason in *error. With
// `wide`, a file of 16-bit samples keeps them: the picture then has two
// bytes a sample, most significant first (a tRNS colour gives alpha 0 or
// 65535); other files are decoded as without it.
bool decodePng(std::vector<std::uint8_t> &bytes, PngPicture &picture, std::string *error, bool wide = false);

// The text of a PNG file's first tEXt chunk "Title", else "Description",
// as UTF-8 of at most `bytes` bytes (cut where a character begins); "" for
// none. For the image name of an SGI file saved from it.
std::string pngTitle(const std::string &path, std::size_t bytes);

// Reads a PNG file (or the bytes of one) into a bitmap as readImage()
// describes; false with the reason in *error.
bool readPng(const std::string &path, toolkit::Bitmap &out, std::string *error);
bool readPngBytes(const std::uint8_t *bytes, std::size_t size, toolkit::Bitmap &out, std::string *error);

#ifndef _WIN32
// The same bytes read with libspng, as the bitmap readPngBytes() gives, or
// refused: the second reader that the first is held to.
bool readPngWithSpng(const std::uint8_t *bytes, std::size_t size, toolkit::Bitmap &out, std::string *error);
#endif

// A picture laid out as a PNG file's rows: width x channels samples of 1
// or 2 bytes a row,
// rows top first, each behind one spare byte where the row's filter type
// goes, so that the writer reduces and filters the picture where it lies
// and the reader inflates and unfilters it there.
class PngPicture {
public:
    // false with the reason when the picture would not fit this process.
    // `bytesPerSample` 2: 16-bit samples, big-endian as PNG stores them.
    bool make(std::int32_t width, std::int32_t height, int channels, std::string *error,
              int bytesPerSample = 1);

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    int channels() const { return channels_; }
    int bytesPerSample() const { return bytesPerSample_; }
    std::size_t stride() const { return stride_; }
    // Row y counted from the top: stride() bytes to fill.
    std::uint8_t *row(std::int32_t y) { return slot(y) + 1; }
    // The same behind its spare byte.
    std::uint8_t *slot(std::int32_t y) { return data_.get() + static_cast<std::size_t>(y) * (stride_ + 1); }
    // Every slot, one after the other.
    std::size_t bytes() const { return static_cast<std::size_t>(height_) * (stride_ + 1); }

    // Makes the reductions above in place; channels() tells what is left.
    void reduce();

private:
    struct Free {
        void operator()(std::uint8_t *p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, Free> data_;
    std::int32_t width_ = 0, height_ = 0;
    int channels_ = 0;
    int bytesPerSample_ = 1;
    std::size_t stride_ = 0;
};

// Writes the picture (1 to 4 channels, not empty) into `out` at `level`
// (kMinPngLevel to kMaxPngLevel, or kDefaultPngLevel), reduced first when
// `reduce`. The picture's rows are used up: the writer reduces and filters
// them in place.
bool writePng(OutputFile &out, PngPicture &picture, int level = kDefaultPngLevel, bool reduce = true);

// The same from packed rows; `bottomUp` says they lie bottom row first.
bool writePng(OutputFile &out, std::int32_t width, std::int32_t height, int channels,
              const std::uint8_t *pixels, bool bottomUp, int level = kDefaultPngLevel);
// The same straight to a file (committed when complete).
bool writePngFile(const std::string &path, std::int32_t width, std::int32_t height, int channels,
                  const std::uint8_t *pixels, bool bottomUp, std::string *error);

} // namespace sgitool

#endif
