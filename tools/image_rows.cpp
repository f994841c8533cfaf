#include "image_rows.h"

#include <cstring>
#include <vector>

#include "files.h"
#include "image_io.h"
#include "netpbm.h"
#include "stb_read.h"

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
    bool readRow(std::int32_t y, std::uint8_t *to) override { return rows_.readRow(y, to, &failure_); }

private:
    NetpbmRows rows_;
};

// JPEG, BMP and TGA, and PNG in the Windows build: stb's picture, held once;
// the file's bytes go once it is decoded.
class StbSource final : public ImageRows {
public:
    bool open(const std::string &path, std::string *error) {
        {
            std::vector<std::uint8_t> bytes;
            if (!readWholeFile(path, bytes, error) || !picture_.decode(bytes.data(), bytes.size(), false, error))
                return false;
        }
        desc_.width = picture_.width();
        desc_.height = picture_.height();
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
    StbPicture picture_;
};

class BitmapSource final : public ImageRows {
public:
    bool open(const std::string &path, FileKind kind, std::string *error) {
        if (!readImage(path, kind, bitmap_, error)) return false;
        desc_ = bitmap_.desc;
        desc_.viewPerspective = ROWS_BOTTOM_UP;
        return true;
    }
    bool readRow(std::int32_t y, std::uint8_t *to) override {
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
    return openImageRows(path, fileKind(path), error);
}

std::unique_ptr<ImageRows> openImageRows(const std::string &path, FileKind kind, std::string *error) {
    if (kind == FileKind::Pam || kind == FileKind::Pbm || kind == FileKind::Pgm || kind == FileKind::Ppm ||
        kind == FileKind::Pnm)
        return openNetpbmRows(path, error);
    bool readByStb = kind == FileKind::Jpg || kind == FileKind::Bmp || kind == FileKind::Tga;
#ifdef _WIN32
    readByStb = readByStb || kind == FileKind::Png; // png.h
#endif
    if (readByStb) {
        std::unique_ptr<StbSource> rows(new StbSource);
        if (!rows->open(path, error)) return nullptr;
        return rows;
    }
    std::unique_ptr<BitmapSource> rows(new BitmapSource);
    if (!rows->open(path, kind, error)) return nullptr;
    return rows;
}

} // namespace sgitool
