// Image files around the module: what a file name's extension says it
// holds, the bitmaps the readers fill, and readImage(), which picks the
// reader (netpbm.h for PAM, PGM and PPM; png.h for PNG; jpeg_read.h for
// JPEG, stb_read.h for BMP and TGA, and JPEG in the Windows build). The
// output file is in files.h, the PNG writer in png.h.
#ifndef SGITOOL_IMAGE_IO_H
#define SGITOOL_IMAGE_IO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files.h"

#include "toolkit.h"

namespace sgitool {

// What a file name's extension says it holds.
enum class FileKind { Unknown, Pam, Pbm, Pgm, Ppm, Pnm, Png, Jpg, Bmp, Tga, Sgi };
FileKind fileKind(const std::string &path);

// The one bound on what a reader allocates for a picture of width x
// height (messages.h's kMaxReadBytes): false with the reason when `bytes`
// exceed it.
bool withinReadBound(std::uint64_t bytes, std::int64_t width, std::int64_t height, std::string *error);

// The bytes a pixel of 1 to 4 channels takes in a bitmap: grey with alpha
// is held as RGBA.
inline int bitmapChannels(int channels) { return channels == 2 ? 4 : channels; }

// A bitmap with row 0 at the bottom for a picture of 1 to 4 channels.
// false with the reason when it exceeds withinReadBound() or cannot be had.
bool makeBitmap(std::int32_t width, std::int32_t height, int channels, toolkit::Bitmap &out,
                std::string *error);

// One top-first row of 1 to 4 channels of 8-bit samples into a bitmap row
// made by makeBitmap(), grey with alpha spread to RGBA.
void putRow(const std::uint8_t *src, int channels, std::uint8_t *dst, std::int32_t width);

// How much of a picture read as a stream (files.h) `save` can use: nothing
// past its first bytes when they show no kind we read (and `name` says no
// TGA, which has no signature); a binary netpbm file to the end of its
// samples, a PNG file to the end of its IEND chunk; anything else up to
// kMaxInputBytes, the most the readers take.
class ImageStreamNeed : public StreamNeed {
public:
    explicit ImageStreamNeed(const std::string &name);
    std::uint64_t see(const std::uint8_t *bytes, std::size_t size) override;

private:
    FileKind named_;
    std::vector<std::uint8_t> start_; // the first bytes, up to a netpbm header's most
    std::uint64_t seen_ = 0;
    std::uint64_t chunk_ = 8; // where the next PNG chunk starts
    std::uint8_t chunkHead_[8] = {};
    std::uint64_t pngEnd_ = 0; // past IEND, once it has come
};

// Every reader makes samples wider than 8 bits 8-bit by this one rule: a
// sample of 0 to maxval (1 to 65535) becomes the nearest 8-bit value,
// halves rounded up. For 16-bit samples (maxval 65535) that is exactly
// (v + 128) / 257, the module's rule for 16-bit SGI files.
inline std::uint8_t eightBitSample(std::uint32_t v, std::uint32_t maxval) {
    return static_cast<std::uint8_t>((v * 255 + maxval / 2) / maxval);
}
inline std::uint8_t eightBitSample(std::uint16_t v) { return eightBitSample(v, 65535); }

// Reads a PAM, PBM, PGM, PPM or PNM file (own reader, binary or plain; any
// maxval up to 65535 is scaled to 8 bits by eightBitSample()), a PNG file
// (png.h), a JPEG file (jpeg_read.h) or a BMP or TGA file (stb_read.h)
// into a bitmap with row 0
// at the bottom (ROWS_BOTTOM_UP) of 1, 3 or 4 channels: grey with alpha
// becomes RGBA. false and the reason in *error otherwise.
bool readImage(const std::string &path, toolkit::Bitmap &out, std::string *error);
// The same for a file whose kind is known already (sniff.h's inputKind()),
// whatever its name.
bool readImage(const std::string &path, FileKind kind, toolkit::Bitmap &out, std::string *error);

} // namespace sgitool

#endif
