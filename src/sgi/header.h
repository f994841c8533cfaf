// The 512-byte SGI header: its layout, the check that decides whether a file
// is one we accept, and the image values derived from it.
//
//   offset size field            reader                     writer
//        0    2 magic            must be 474 (01 DA)        01 DA
//        2    1 storage          0 verbatim, 1 run-length   0 or 1
//        3    1 bytes/channel    1 or 2                     1
//        4    2 dimension        1, 2 or 3                  2 (grey) or 3
//        6    2 xsize            width, signed 16-bit       low 16 bits
//        8    2 ysize            height, signed 16-bit      low 16 bits
//       10    2 zsize            channels, signed 16-bit    1, 3 or 4
//       12    4 minimum value    ignored                    0
//       16    4 maximum value    ignored                    255
//       20    4 reserved         ignored                    0
//       24   80 image name       ignored                    zero
//      104    4 colour-map kind  byte 107 must be 0..3      0
//      108  404 reserved         ignored                    0
//
// Pixel data follow at 512: verbatim files hold one plane per channel, each
// ysize rows of xsize samples, row 0 (the bottom row) first; run-length
// files hold a start table and a length table of ysize x zsize big-endian
// 32-bit entries (entry c x ysize + y for row y of channel c), then the
// packets of the rows.
#ifndef SGI_HEADER_H
#define SGI_HEADER_H

#include <cstdint>

#include "bytes.h"

namespace sgi {

constexpr std::size_t kHeaderSize = 512;
constexpr std::uint16_t kMagic = 474;

constexpr std::size_t kOffMagic = 0;
constexpr std::size_t kOffStorage = 2;
constexpr std::size_t kOffBytesPerChannel = 3;
constexpr std::size_t kOffDimension = 4;
constexpr std::size_t kOffXSize = 6;
constexpr std::size_t kOffYSize = 8;
constexpr std::size_t kOffZSize = 10;
constexpr std::size_t kOffMinValue = 12;
constexpr std::size_t kOffMaxValue = 16;
constexpr std::size_t kOffColorMap = 107; // last byte of the 4-byte field

constexpr std::uint8_t kStorageVerbatim = 0;
constexpr std::uint8_t kStorageRle = 1;

// The header check. The tests run in the file's order and the first that
// fails decides: STATUS_NOT_THIS_FORMAT, or STATUS_BAD_STORAGE for a storage
// byte other than 0 or 1. A span shorter than kHeaderSize is no header.
std::int32_t validateSgiHeader(Bytes header);

// The image a checked header describes; sizes are sign-extended from 16 bits.
struct SgiImage {
    bool rle;
    int bytesPerChannel; // 1 or 2
    std::int32_t width;
    std::int32_t height;
    std::int32_t channels;
    std::int32_t bitsPerPixel() const { return channels * 8; }
};

SgiImage readSgiImage(Bytes header);

// Bytes of a bitmap whose lines are padded to 4 bytes, in wrapping 32-bit
// arithmetic as hosts compute it: ((width x bits + 31) >> 3 & ~3) x height.
std::int32_t bitmapSizeBytes(std::int32_t width, std::int32_t bitsPerPixel,
                             std::int32_t height);

} // namespace sgi

#endif
