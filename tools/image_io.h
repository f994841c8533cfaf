// Files around the module: output written under a temporary name and moved
// into place only when complete, the PAM/PNM/PNG writers of `sgitool load`,
// and the image readers of `sgitool save`.
#ifndef SGITOOL_IMAGE_IO_H
#define SGITOOL_IMAGE_IO_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolkit.h"

namespace sgitool {

// An output file that appears under its own name only once it is complete.
// create() makes NAME.tmp-XXXXXX beside it (exclusively, so two runs never
// share one), commit() moves it over NAME, and anything not committed is
// removed again, so a failure never leaves a partial file under NAME and
// never harms an existing one.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { abandon(); }
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    bool create(const std::string &path, std::string *error);
    // The name to write to while the file is not committed.
    const std::string &tempPath() const { return temp_; }
    // Closes the handle but keeps the file, for a writer that opens it by
    // name itself (the module, when saving).
    void closeHandle();

    // Buffered: rows collect in a 1 MiB buffer that goes out in one write.
    bool write(const void *data, std::size_t size);
    bool commit(std::string *error);
    void abandon();

private:
    bool flush();

    std::string path_, temp_;
    int fd_ = -1;
    int errno_ = 0; // the first failed write's reason
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t used_ = 0;
};

// What a file name's extension says it holds.
enum class FileKind { Unknown, Pam, Pgm, Ppm, Png, Jpg, Bmp, Tga, Sgi };
FileKind fileKind(const std::string &path);

// The header of a PAM (TUPLTYPE GRAYSCALE, GRAYSCALE_ALPHA, RGB or
// RGB_ALPHA for 1 to 4 channels), PGM or PPM file of 8-bit samples.
std::string netpbmHeader(FileKind kind, std::int32_t width, std::int32_t height, int channels);

// Writes a PNG of 1 to 4 channels into `out`. `bottomUp` says the rows lie
// bottom row first in memory.
bool writePng(OutputFile &out, std::int32_t width, std::int32_t height, int channels,
              const std::uint8_t *pixels, bool bottomUp);
// The same straight to a file (committed when complete).
bool writePngFile(const std::string &path, std::int32_t width, std::int32_t height, int channels,
                  const std::uint8_t *pixels, bool bottomUp, std::string *error);

// Reads the whole file with one read.
bool readWholeFile(const std::string &path, std::vector<std::uint8_t> &bytes, std::string *error);

// Reads a PAM, PGM or PPM file (own reader; any maxval up to 65535 is
// scaled to 8 bits) or a PNG, JPEG, BMP or TGA file (stb_image) into a
// bitmap with row 0 at the bottom (ROWS_BOTTOM_UP) of 1, 3 or 4 channels:
// grey with alpha becomes RGBA. false and the reason in *error otherwise.
bool readImage(const std::string &path, toolkit::Bitmap &out, std::string *error);

} // namespace sgitool

#endif
