// A picture to save, handed to the toolkit a row at a time, whatever its
// kind: netpbm files are read row by row from the file (NetpbmRows), so
// that `sgitool save` holds about one row of them; PNG, BMP and TGA files
// are decoded whole first, as their readers hold them (png.h, stb_read.h),
// not copied, and JPEG files too, but for a large one, whose rows go out as
// they are decoded (jpeg_read.h). And how much of such a picture read as a
// stream the save can use.
#ifndef SGITOOL_FORMATS_IMAGE_ROWS_H
#define SGITOOL_FORMATS_IMAGE_ROWS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/staged_input.h"
#include "formats/picture.h"
#include "formats/sgi_facts.h"
#include "toolkit.h"

namespace sgitool {

// A viewPerspective whose row 0 is the top row.
constexpr std::int32_t kRowsTopDown = 0;

class ImageRows {
public:
    virtual ~ImageRows() = default;

    // Width, height, bits per pixel (8, 24 or 32: 8-bit samples, grey with
    // alpha as RGBA, whatever layout() says) and the viewPerspective
    // of the source's row numbers: ROWS_BOTTOM_UP, so that the module asks
    // for the bottom row first and stores the rows in that order, as it
    // does for a bitmap of the toolkit's; or kRowsTopDown for a source
    // whose rows come top first as they are decoded.
    const BitmapDesc &desc() const { return desc_; }
    // Picture row y (0 is the top) at the descriptor's depth; false with
    // the reason kept for failure().
    virtual bool readRow(std::int32_t y, std::uint8_t *to) = 0;
    const std::string &failure() const { return failure_; }

    // The samples as the source holds them, for a writer that keeps them:
    // 1 to 4 channels (2: grey and alpha) of one or two bytes. Sources of
    // 8-bit grey, RGB or RGBA have the descriptor's.
    struct SampleLayout {
        int channels = 0;
        int bytesPerSample = 1;
    };
    SampleLayout layout() const { return layout_.channels != 0 ? layout_ : SampleLayout{desc_.bitsPerPixel / 8, 1}; }
    // Picture row y (0 is the top) in layout()'s samples: width x channels
    // x bytesPerSample bytes, interleaved, two-byte samples most significant
    // first. false with the reason kept for failure().
    virtual bool readSamples(std::int32_t y, std::uint8_t *to) { return readRow(y, to); }

    // The source for toolkit::saveRows(): bitmap row r is picture row
    // height - 1 - r from the top, or r where the rows run top down.
    toolkit::RowSource source() {
        return [this](std::int32_t rowNumber, std::uint8_t *row) {
            return readRow(desc_.viewPerspective == ROWS_BOTTOM_UP ? desc_.height - 1 - rowNumber : rowNumber, row);
        };
    }

protected:
    BitmapDesc desc_{};
    SampleLayout layout_{}; // none: the descriptor's
    std::string failure_;
};

// The rows of a picture held whole in a bitmap (row 0 at the bottom), as
// the module loads an SGI input for save to write anew.
std::unique_ptr<ImageRows> bitmapRows(toolkit::Bitmap bitmap);

// Opens an input picture by its extension, as readImage() reads them; null
// with the reason otherwise.
std::unique_ptr<ImageRows> openImageRows(const std::string &path, std::string *error);
// The same for a file of a known kind (sniff.h's inputKind()), whatever its
// name. With `bottomUp`, every source gives ROWS_BOTTOM_UP, the order of
// the toolkit's bitmaps (for `save --exact`, the module's bytes as a host
// would have them); otherwise a large JPEG picture comes top first as it
// is decoded.
// With `wide`, a PNG file's 16-bit samples are held as they are, for
// readSamples(); without it they are made 8-bit as they are decoded
// (holding half as much). Netpbm files give both either way.
std::unique_ptr<ImageRows> openImageRows(const std::string &path, FileKind kind, std::string *error,
                                         bool bottomUp = false, bool wide = false);
// The same for a netpbm file whatever its name.
std::unique_ptr<ImageRows> openNetpbmRows(const std::string &path, std::string *error);

// Reads a PAM, PBM, PGM, PPM or PNM file (own reader, binary or plain; any
// maxval up to 65535 is scaled to 8 bits by eightBitSample()), a PNG file
// (png.h) or a JPEG, BMP or TGA file (stb_read.h) into a bitmap with row 0
// at the bottom (ROWS_BOTTOM_UP) of 1, 3 or 4 channels: grey with alpha
// becomes RGBA. false and the reason in *error otherwise.
bool readImage(const std::string &path, toolkit::Bitmap &out, std::string *error);
// The same for a file whose kind is known already (sniff.h's inputKind()),
// whatever its name.
bool readImage(const std::string &path, FileKind kind, toolkit::Bitmap &out, std::string *error);

// How much of a picture read as a stream (staged_input.h) `save` can use: nothing
// past its first bytes when they show no kind we read (and `name` says no
// TGA, which has no signature); a binary netpbm file to the end of its
// samples, a PNG file to the end of its IEND chunk, an SGI file as far as
// the module reads it (sgi_facts.h's SgiStreamNeed); anything else up to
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
    SgiStreamNeed sgi_;        // sees every byte: an SGI file's own need
};


} // namespace sgitool

#endif
