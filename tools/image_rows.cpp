/*
 * Chooses a row source for a picture by its kind and returns it opened, or null with the reason in
 * *error. An open() has to succeed before desc() or readRow() mean anything, so the factory
 * functions hand out no source whose open() failed. Callers number rows from the top, and each
 * source turns that number into its own storage order. Only the netpbm source can fail in
 * readRow(), as it still reads then; the others report their errors while opening.
 */
#include "image_rows.h"

#include <cstring>
#include <vector>

#include "files.h"
#include "image_io.h"
#include "netpbm.h"
#include "png.h"
#include "stb_read.h"
#ifndef _WIN32
#include "jpeg_read.h"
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
        return true;
    }
    // A failed read leaves its reason in failure_, since the caller's error string from open() is
    // not at hand here.
    bool readRow(std::int32_t y, std::uint8_t *to) override { return rows_.readRow(y, to, &failure_); }

private:
    NetpbmRows rows_;
};

// A picture decoded whole by its reader and held once, rows top first, 1
// to 4 channels (grey with alpha spread to RGBA as each row is asked for);
// the file's bytes go once it is decoded.
template <typename Picture>
class DecodedSource final : public ImageRows {
public:
    // `decode` turns the file's bytes into the picture.
    template <typename Decode>
    bool open(const std::string &path, Decode decode, std::string *error) {
        {
            // The picture outlives this buffer, so `decode` must leave nothing in it that points
            // into `bytes`.
            std::vector<std::uint8_t> bytes;
            if (!readWholeFile(path, bytes, error) || !decode(bytes, picture_, error)) return false;
        }
        desc_.width = picture_.width();
        desc_.height = picture_.height();
        // Must match what putRow() writes: a 2-channel picture is announced as 4 * 8 = 32 bits,
        // one of 3 channels as 24.
        desc_.bitsPerPixel = bitmapChannels(picture_.channels()) * 8;
        desc_.viewPerspective = ROWS_BOTTOM_UP;
        desc_.colorOrder = COLOR_ORDER_RGB;
        return true;
    }
    bool readRow(std::int32_t y, std::uint8_t *to) override {
        putRow(picture_.row(y), picture_.channels(), to, picture_.width());
        return true;
    }

private:
    Picture picture_;
};

template <typename Picture, typename Decode>
std::unique_ptr<ImageRows> openDecoded(const std::string &path, Decode decode, std::string *error) {
    // Picture appears in no parameter, so callers name it; Decode is deduced from the lambda.
    std::unique_ptr<DecodedSource<Picture>> rows(new DecodedSource<Picture>);
    if (!rows->open(path, decode, error)) return nullptr;
    return rows;
}

class BitmapSource final : public ImageRows {
public:
    bool open(const std::string &path, FileKind kind, std::string *error) {
        if (!readImage(path, kind, bitmap_, error)) return false;
        desc_ = bitmap_.desc;
        desc_.viewPerspective = ROWS_BOTTOM_UP;
        return true;
    }
    bool readRow(std::int32_t y, std::uint8_t *to) override {
        // Bitmap row 0 is the bottom, so with a height of 480 picture row 479 comes from row 0. A
        // full stride is copied, which `to` must have room for; a stride of 0 leaves nothing to
        // copy.
        if (bitmap_.stride() != 0) std::memcpy(to, bitmap_.row(bitmap_.rowFromTop(y)), bitmap_.stride());
        return true;
    }

private:
    toolkit::Bitmap bitmap_;
};

} // namespace

std::unique_ptr<ImageRows> openNetpbmRows(const std::string &path, std::string *error) {
    std::unique_ptr<NetpbmSource> rows(new NetpbmSource);
    if (!rows->open(path, error)) return nullptr;
    return rows;
}

std::unique_ptr<ImageRows> openImageRows(const std::string &path, std::string *error) {
    // Only the name counts here; the content is not looked at to find the kind.
    return openImageRows(path, fileKind(path), error);
}

std::unique_ptr<ImageRows> openImageRows(const std::string &path, FileKind kind, std::string *error) {
    if (kind == FileKind::Pam || kind == FileKind::Pbm || kind == FileKind::Pgm || kind == FileKind::Ppm ||
        kind == FileKind::Pnm)
        return openNetpbmRows(path, error);
    if (kind == FileKind::Png)
        return openDecoded<PngPicture>(path, [](std::vector<std::uint8_t> &bytes, PngPicture &picture,
                                                std::string *why) { return decodePng(bytes, picture, why); },
                                       error);
    bool readByStb = kind == FileKind::Bmp || kind == FileKind::Tga;
#ifndef _WIN32
    if (kind == FileKind::Jpg)
        return openDecoded<JpegPicture>(path, [](std::vector<std::uint8_t> &bytes, JpegPicture &picture,
                                                 std::string *why) {
            return picture.decode(bytes.data(), bytes.size(), why);
        }, error);
#else
    // Joins JPEG to the stb kinds, so on Windows it does not fall through to the bitmap source.
    readByStb = readByStb || kind == FileKind::Jpg; // jpeg_read.h
#endif
    if (readByStb)
        return openDecoded<StbPicture>(path, [](std::vector<std::uint8_t> &bytes, StbPicture &picture,
                                                std::string *why) {
            return picture.decode(bytes.data(), bytes.size(), false, why);
        }, error);
    // Only Unknown and Sgi get this far; readImage() decides about them and gives the reason when
    // it refuses.
    std::unique_ptr<BitmapSource> rows(new BitmapSource);
    if (!rows->open(path, kind, error)) return nullptr;
    return rows;
}

} // namespace sgitool
