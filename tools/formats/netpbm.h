// Netpbm files: the PAM, PGM and PPM headers `sgitool load` writes (its
// writers are writer.h's), and the reader of `sgitool save`, which hands
// out one row at a time.
#ifndef SGITOOL_NETPBM_H
#define SGITOOL_NETPBM_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/picture.h"
#include "formats/writer.h"

namespace sgitool {

// The header of a PAM (TUPLTYPE GRAYSCALE, GRAYSCALE_ALPHA, RGB or
// RGB_ALPHA for 1 to 4 channels, none for more), PGM or PPM file of 8-bit
// samples (MAXVAL 255), or of 16-bit ones (65535) for `bytesPerSample` 2.
std::string netpbmHeader(FileKind kind, std::int32_t width, std::int32_t height, int channels,
                         int bytesPerSample = 1);

class InputFile;

// A PAM (P7), PBM (P1, P4), PGM (P2, P5) or PPM (P3, P6) file of any maxval
// up to 65535, handed out a row at a time as 8-bit samples (scaled from the
// maxval by eightBitSample(); in PBM, 1 is black 0 and 0 is white 255).
// Binary files stay open and each row is read at its offset when asked
// for, so that only a row is held; plain (text) files have no rows at fixed
// places and are decoded whole by open(). Grey with alpha is handed out as
// RGBA by readRow(); readSamples() gives the file's channels and, above
// maxval 255, two bytes a sample.
class NetpbmRows {
public:
    NetpbmRows();
    ~NetpbmRows();
    NetpbmRows(const NetpbmRows &) = delete;
    NetpbmRows &operator=(const NetpbmRows &) = delete;

    // Reads and checks the header, and that the file holds all the samples
    // it declares; false with the reason otherwise.
    bool open(const std::string &path, std::string *error);
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    int channels() const { return channels_; } // 1, 3 or 4
    // Picture row y (0 is the top) into `to`: width() x channels() bytes.
    bool readRow(std::int32_t y, std::uint8_t *to, std::string *error);

    // The samples as the file has them: its channels (1 to 4, 2 grey with
    // alpha) and one byte a sample, or two for a maxval above 255.
    int samples() const { return depth_; }
    int bytesPerSample() const { return maxval_ > 255 ? 2 : 1; }
    // Picture row y in that layout: width() x samples() x bytesPerSample()
    // bytes, two-byte samples most significant first and scaled from the
    // maxval to 0 to 65535 (the nearest value, halves rounded up);
    // one-byte samples as readRow() gives them.
    bool readSamples(std::int32_t y, std::uint8_t *to, std::string *error);

private:
    std::unique_ptr<InputFile> file_;
    std::int32_t width_ = 0, height_ = 0;
    int depth_ = 0, channels_ = 0;
    std::uint32_t maxval_ = 0;
    std::size_t rowBytes_ = 0;   // a row's bytes in the file (or in whole_)
    std::uint64_t dataOffset_ = 0;
    bool binary_ = false, direct_ = false, bits_ = false;
    std::vector<std::uint8_t> raw_, spread_; // a row as read; grey with alpha before spreading
    std::vector<std::uint8_t> whole_;        // a plain file's samples (two bytes each above maxval 255)

    // Row y's samples in the file's channels, 8-bit, or with `wide` as
    // readSamples() gives them.
    bool samplesOf(std::int32_t y, std::uint8_t *to, bool wide, std::string *error);
};

// The longest netpbm header read (comments included).
constexpr std::size_t kMaxNetpbmHeader = 64 * 1024;

// The bytes a binary netpbm file (P4 to P7) holds in all, header and
// samples, told from its first `size` bytes; 0 when they hold no whole
// binary header.
std::uint64_t netpbmFileBytes(const std::uint8_t *data, std::size_t size);

// Reads a netpbm file as NetpbmRows does into a bitmap as readImage()
// describes.
bool readNetpbm(const std::string &path, toolkit::Bitmap &out, std::string *error);

} // namespace sgitool

#endif
