// A picture to save, handed to the toolkit a row at a time: netpbm files are
// read row by row from the file (NetpbmRows), so that `sgitool save` holds
// about one row of them; PNG, JPEG, BMP and TGA files are decoded whole
// first, as their readers hold them (png.h, jpeg_read.h, stb_read.h), not
// copied.
#ifndef SGITOOL_IMAGE_ROWS_H
#define SGITOOL_IMAGE_ROWS_H

#include <cstdint>
#include <memory>
#include <string>

#include "image_io.h"
#include "toolkit.h"

namespace sgitool {

class ImageRows {
public:
    virtual ~ImageRows() = default;

    // Width, height, bits per pixel (8, 24 or 32) and viewPerspective 2
    // (ROWS_BOTTOM_UP) for the source's row numbers: the module asks for
    // the bottom row first and stores the rows in that order, as it does
    // for a bitmap of the toolkit's.
    const BitmapDesc &desc() const { return desc_; }
    // Picture row y (0 is the top) at the descriptor's depth; false with
    // the reason kept for failure().
    virtual bool readRow(std::int32_t y, std::uint8_t *to) = 0;
    const std::string &failure() const { return failure_; }

    // The source for toolkit::saveRows(): bitmap row r is picture row
    // height - 1 - r from the top.
    toolkit::RowSource source() {
        return [this](std::int32_t rowNumber, std::uint8_t *row) {
            return readRow(desc_.height - 1 - rowNumber, row);
        };
    }

protected:
    BitmapDesc desc_{};
    std::string failure_;
};

// Opens an input picture by its extension, as readImage() reads them; null
// with the reason otherwise.
std::unique_ptr<ImageRows> openImageRows(const std::string &path, std::string *error);
// The same for a file of a known kind (sniff.h's inputKind()), whatever its
// name.
std::unique_ptr<ImageRows> openImageRows(const std::string &path, FileKind kind, std::string *error);
// The same for a netpbm file whatever its name.
std::unique_ptr<ImageRows> openNetpbmRows(const std::string &path, std::string *error);

} // namespace sgitool

#endif
