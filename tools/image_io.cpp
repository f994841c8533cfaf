/*
 * Picks the reader for an image by its kind, gives the readers shared helpers for filling a
 * bitmap, and works out how long an image arriving as a stream may be. The stb reader shows the
 * order the helpers need: makeBitmap() checks the size against the read bound and allocates, then
 * putRow() fills the rows one by one. ImageStreamNeed keeps its place between calls, so the bytes
 * must be handed to it in stream order, each once.
 */
#include "image_io.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "netpbm.h"
#ifndef _WIN32
#include "jpeg_read.h"
#endif
#include "png.h"
#include "stb_read.h"
#include "messages.h"
#include "sniff.h"

namespace sgitool {

FileKind fileKind(const std::string &path) {
    std::size_t dot = path.find_last_of('.');
    std::size_t slash = path.find_last_of("/\\");
    // A dot before the last slash belongs to a directory: "out.d/image" has no extension and is
    // Unknown.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return FileKind::Unknown;
    std::string ext = path.substr(dot + 1);
    // tolower() is undefined for negative values, which a plain char above 0x7F can have, so each
    // byte goes through unsigned char first.
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "pam") return FileKind::Pam;
    if (ext == "pbm") return FileKind::Pbm;
    if (ext == "pgm") return FileKind::Pgm;
    if (ext == "ppm") return FileKind::Ppm;
    if (ext == "pnm") return FileKind::Pnm;
    if (ext == "png") return FileKind::Png;
    if (ext == "jpg" || ext == "jpeg") return FileKind::Jpg;
    if (ext == "bmp") return FileKind::Bmp;
    if (ext == "tga") return FileKind::Tga;
    if (ext == "sgi" || ext == "rgb" || ext == "rgba" || ext == "bw" || ext == "int" || ext == "inta") return FileKind::Sgi;
    return FileKind::Unknown;
}

ImageStreamNeed::ImageStreamNeed(const std::string &name) : named_(fileKind(name)) {}

// Takes the next piece of the stream and returns a total counted from the stream's first byte, not
// what is still to come. The answer can change from call to call as more of the header is seen.
std::uint64_t ImageStreamNeed::see(const std::uint8_t *bytes, std::size_t size) {
    if (size > 0 && start_.empty()) start_.reserve(kMaxNetpbmHeader); // one block, not one for each growth
    for (std::size_t i = 0; i < size; ++i, ++seen_) {
        if (seen_ < kMaxNetpbmHeader) start_.push_back(bytes[i]);
        // PNG chunks: length, type, data, CRC; the length and type are
        // gathered as they pass.
        if (pngEnd_ == 0 && seen_ >= chunk_ && seen_ < chunk_ + 8) {
            chunkHead_[seen_ - chunk_] = bytes[i];
            if (seen_ + 1 == chunk_ + 8) {
                const std::uint64_t length = std::uint64_t{chunkHead_[0]} << 24 | chunkHead_[1] << 16 |
                                             chunkHead_[2] << 8 | chunkHead_[3];
                // The 12 are length, type and CRC, four bytes each: a chunk at 8 with 13 data
                // bytes puts the next at 33. For IEND the same sum is the end of the file, known
                // before its CRC has arrived.
                chunk_ += 12 + length;
                if (std::memcmp(chunkHead_ + 4, "IEND", 4) == 0) pngEnd_ = chunk_;
            }
        }
    }
    constexpr std::size_t kSignature = 16; // as much as sniffKind() looks at
    if (seen_ < kSignature) return kSignature;
    const FileKind kind = sniffKind(start_.data(), start_.size());
    switch (kind) {
    // A TGA has no signature, so only the name can ask for more; other unknown bytes need nothing
    // beyond what was seen.
    case FileKind::Unknown: return named_ == FileKind::Tga ? kMaxInputBytes : seen_;
    case FileKind::Png: return pngEnd_ != 0 ? std::min<std::uint64_t>(pngEnd_, kMaxInputBytes) : kMaxInputBytes;
    case FileKind::Pam:
    case FileKind::Pgm:
    case FileKind::Ppm: {
        if (start_[1] >= '1' && start_[1] <= '3') return kMaxInputBytes; // text: no size to tell
        const std::uint64_t bytes = netpbmFileBytes(start_.data(), start_.size());
        if (bytes != 0) return std::min<std::uint64_t>(bytes, kMaxInputBytes);
        // The header has not all come yet, or is damaged (and refused).
        return start_.size() < kMaxNetpbmHeader ? kMaxNetpbmHeader : seen_;
    }
    default: return kMaxInputBytes;
    }
}

bool withinReadBound(std::uint64_t bytes, std::int64_t width, std::int64_t height, std::string *error) {
    if (bytes <= message::kMaxReadBytes) return true;
    *error = message::tooLargeToRead(width, height);
    return false;
}

bool makeBitmap(std::int32_t width, std::int32_t height, int channels, toolkit::Bitmap &out,
                std::string *error) {
    // 32-bit process: the product has to fit before anything is sized.
    const std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
                                static_cast<std::uint64_t>(bitmapChannels(channels));
    if (!withinReadBound(bytes, width, height, error)) return false;
    try {
        out = toolkit::Bitmap::make(width, height, bitmapChannels(channels) * 8, ROWS_BOTTOM_UP);
    } catch (const std::bad_alloc &) {
        *error = "out of memory";
        return false;
    }
    return true;
}

// One top-first row of 1 to 4 channels of 8-bit samples into a bitmap row,
// grey with alpha spread to RGBA. An empty row may have no memory behind
// it at all.
void putRow(const std::uint8_t *src, int channels, std::uint8_t *dst, std::int32_t width) {
    if (width <= 0) return;
    if (channels != 2) {
        std::memcpy(dst, src, static_cast<std::size_t>(width) * channels);
        return;
    }
    // Two source bytes become four: grey 40, alpha 80 is written as 40, 40, 40, 80.
    for (std::int32_t x = 0; x < width; ++x, src += 2, dst += 4) {
        dst[0] = dst[1] = dst[2] = src[0];
        dst[3] = src[1];
    }
}

// Goes by the extension alone; a caller that knows the kind from the bytes uses the overload
// below.
bool readImage(const std::string &path, toolkit::Bitmap &out, std::string *error) {
    return readImage(path, fileKind(path), out, error);
}

bool readImage(const std::string &path, FileKind kind, toolkit::Bitmap &out, std::string *error) {
    switch (kind) {
    case FileKind::Pam:
    case FileKind::Pbm:
    case FileKind::Pnm:
    case FileKind::Pgm:
    case FileKind::Ppm: return readNetpbm(path, out, error);
    case FileKind::Png: return readPng(path, out, error);
#ifndef _WIN32
    case FileKind::Jpg: return readJpeg(path, out, error);
#else
    // Without the libjpeg reader, JPEG falls through to stb along with BMP and TGA.
    case FileKind::Jpg:
#endif
    case FileKind::Bmp:
    case FileKind::Tga: return readWithStb(path, out, error);
    case FileKind::Sgi:
        *error = "is an SGI file already (sgitool load reads it)";
        return false;
    default:
        *error = "cannot read this kind of file (use .pam, .pbm, .pgm, .ppm, .pnm, .png, .jpg, .bmp or .tga)";
        return false;
    }
}

} // namespace sgitool
