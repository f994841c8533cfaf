#include "formats/image_rows.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "files/input_file.h"
#include "formats/netpbm.h"
#include "formats/png.h"
#include "formats/sniff.h"
#include "formats/stb_read.h"
#ifndef _WIN32
#include "formats/jpeg_read.h"
#endif

namespace sgitool {

namespace {

class NetpbmSource final : public ImageRows {
public:
    bool open(const std::string &path, std::string *error) {
        if (!rows_.open(path, error)) return false;
        desc_.width = rows_.width();
        desc_.height = rows_.height();
        desc_.bitsPerPixel = rows_.channels() * 8;
        desc_.viewPerspective = ROWS_BOTTOM_UP;
        desc_.colorOrder = COLOR_ORDER_RGB;
        layout_ = {rows_.samples(), rows_.bytesPerSample()};
        return true;
    }
    bool readRow(std::int32_t y, std::uint8_t *to) override { return rows_.readRow(y, to, &failure_); }
    bool readSamples(std::int32_t y, std::uint8_t *to) override { return rows_.readSamples(y, to, &failure_); }

private:
    NetpbmRows rows_;
};

// The descriptor of a picture held whole (rows top first, 1 to 4 channels)
// whose rows go to the module in `perspective`'s order.
template <typename Picture>
BitmapDesc describePicture(const Picture &picture, std::int32_t perspective) {
    BitmapDesc desc{};
    desc.width = picture.width();
    desc.height = picture.height();
    desc.bitsPerPixel = bitmapChannels(picture.channels()) * 8;
    desc.viewPerspective = perspective;
    desc.colorOrder = COLOR_ORDER_RGB;
    return desc;
}

// A picture decoded whole by its reader and held once, rows top first, 1
// to 4 channels of one byte, or of two (a PNG picture's 16-bit samples,
// made 8-bit for readRow() as each row is asked for, as the reader makes
// them), grey with alpha spread to RGBA for readRow(); the file's bytes go
// once it is decoded.
template <typename Picture>
class DecodedSource final : public ImageRows {
public:
    // `decode` turns the file's bytes into the picture.
    template <typename Decode>
    bool open(const std::string &path, Decode decode, std::string *error) {
        {
            std::vector<std::uint8_t> bytes;
            if (!readWholeFile(path, bytes, error) || !decode(bytes, picture_, error)) return false;
        }
        desc_ = describePicture(picture_, ROWS_BOTTOM_UP);
        layout_ = {picture_.channels(), 1};
        if constexpr (requires { picture_.bytesPerSample(); }) layout_.bytesPerSample = picture_.bytesPerSample();
        if (layout_.bytesPerSample == 2) narrow_.resize(static_cast<std::size_t>(picture_.width()) * picture_.channels());
        return true;
    }
    bool readRow(std::int32_t y, std::uint8_t *to) override {
        const std::uint8_t *row = picture_.row(y);
        if (layout_.bytesPerSample == 2) {
            for (std::size_t i = 0; i < narrow_.size(); ++i)
                narrow_[i] = eightBitSample(static_cast<std::uint16_t>(row[2 * i] << 8 | row[2 * i + 1]));
            row = narrow_.data();
        }
        putRow(row, picture_.channels(), to, picture_.width());
        return true;
    }
    bool readSamples(std::int32_t y, std::uint8_t *to) override {
        std::memcpy(to, picture_.row(y),
                    static_cast<std::size_t>(picture_.width()) * picture_.channels() * layout_.bytesPerSample);
        return true;
    }

private:
    Picture picture_;
    std::vector<std::uint8_t> narrow_; // a row of 16-bit samples made 8-bit
};

template <typename Picture, typename Decode>
std::unique_ptr<ImageRows> openDecoded(const std::string &path, Decode decode, std::string *error) {
    std::unique_ptr<DecodedSource<Picture>> rows(new DecodedSource<Picture>);
    if (!rows->open(path, decode, error)) return nullptr;
    return rows;
}

#ifndef _WIN32
// A JPEG picture handed out as it is decoded: a large one goes to the
// module top row first, each row once its band has decoded it, so that the
// module's pass over the first channel runs beside the decoding (its rows
// then lie in the file top first, the pixels as ever).
class JpegSource final : public ImageRows {
public:
    // `asDecoded`: a large picture's rows top first as they come; otherwise
    // the picture is decoded whole first.
    bool open(const std::string &path, bool asDecoded, std::string *error) {
        std::vector<std::uint8_t> bytes;
        if (!readWholeFile(path, bytes, error)) return false;
        if (!(asDecoded ? picture_.start(std::move(bytes), error) : picture_.decode(bytes.data(), bytes.size(), error)))
            return false;
        desc_ = describePicture(picture_, picture_.streamed() ? kRowsTopDown : ROWS_BOTTOM_UP);
        return true;
    }
    bool readRow(std::int32_t y, std::uint8_t *to) override {
        if (!picture_.waitForRow(y, &failure_)) return false;
        putRow(picture_.row(y), picture_.channels(), to, picture_.width());
        return true;
    }

private:
    JpegPicture picture_;
};
#endif

// A picture held whole in a bitmap of the toolkit's.
class BitmapSource final : public ImageRows {
public:
    explicit BitmapSource(toolkit::Bitmap bitmap) : bitmap_(std::move(bitmap)) {
        desc_ = bitmap_.desc;
        desc_.viewPerspective = ROWS_BOTTOM_UP;
    }
    bool readRow(std::int32_t y, std::uint8_t *to) override {
        if (bitmap_.stride() != 0) std::memcpy(to, bitmap_.row(bitmap_.rowFromTop(y)), bitmap_.stride());
        return true;
    }

private:
    toolkit::Bitmap bitmap_;
};

} // namespace

std::unique_ptr<ImageRows> bitmapRows(toolkit::Bitmap bitmap) {
    return std::unique_ptr<ImageRows>(new BitmapSource(std::move(bitmap)));
}

std::unique_ptr<ImageRows> openNetpbmRows(const std::string &path, std::string *error) {
    std::unique_ptr<NetpbmSource> rows(new NetpbmSource);
    if (!rows->open(path, error)) return nullptr;
    return rows;
}

std::unique_ptr<ImageRows> openImageRows(const std::string &path, std::string *error) {
    return openImageRows(path, fileKind(path), error);
}

std::unique_ptr<ImageRows> openImageRows(const std::string &path, FileKind kind, std::string *error,
                                         [[maybe_unused]] bool bottomUp, bool wide) {
    if (kind == FileKind::Pam || kind == FileKind::Pbm || kind == FileKind::Pgm || kind == FileKind::Ppm ||
        kind == FileKind::Pnm)
        return openNetpbmRows(path, error);
    if (kind == FileKind::Png)
        return openDecoded<PngPicture>(path, [wide](std::vector<std::uint8_t> &bytes, PngPicture &picture,
                                                    std::string *why) { return decodePng(bytes, picture, why, wide); },
                                       error);
    bool readByStb = kind == FileKind::Bmp || kind == FileKind::Tga;
#ifndef _WIN32
    if (kind == FileKind::Jpg) {
        std::unique_ptr<JpegSource> rows(new JpegSource);
        if (!rows->open(path, !bottomUp, error)) return nullptr;
        return rows;
    }
#else
    readByStb = readByStb || kind == FileKind::Jpg; // jpeg_read.h
#endif
    if (readByStb)
        return openDecoded<StbPicture>(path, [](std::vector<std::uint8_t> &bytes, StbPicture &picture,
                                                std::string *why) {
            return picture.decode(bytes.data(), bytes.size(), false, why);
        }, error);
    toolkit::Bitmap bitmap;
    if (!readImage(path, kind, bitmap, error)) return nullptr;
    return bitmapRows(std::move(bitmap));
}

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
    case FileKind::Jpg:
#endif
    case FileKind::Bmp:
    case FileKind::Tga: return readWithStb(path, out, error);
    case FileKind::Sgi:
        *error = "is " + aKind(kind) + " file already (sgitool load reads it)";
        return false;
    default:
        *error = unreadKind(kind)
                     ? "is " + aKind(kind) + " file, which sgitool does not read"
                     : "cannot read this kind of file (use " + saveExtensionList() + ")";
        return false;
    }
}

ImageStreamNeed::ImageStreamNeed(const std::string &name) : named_(fileKind(name)) {}

std::uint64_t ImageStreamNeed::see(const std::uint8_t *bytes, std::size_t size) {
    const std::uint64_t sgiNeed = sgi_.see(bytes, size);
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
                chunk_ += 12 + length;
                if (std::memcmp(chunkHead_ + 4, "IEND", 4) == 0) pngEnd_ = chunk_;
            }
        }
    }
    constexpr std::size_t kSignature = 16; // as much as sniffKind() looks at
    if (seen_ < kSignature) return kSignature;
    const FileKind kind = sniffKind(start_.data(), start_.size());
    if (unreadKind(kind)) return seen_;
    switch (kind) {
    case FileKind::Unknown: return named_ == FileKind::Tga ? kMaxInputBytes : seen_;
    case FileKind::Sgi: return sgiNeed;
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

} // namespace sgitool
