// sgitool's own SGI writer, for the layouts the module does not write: two
// bytes a sample (maximum value 65535) and grey with alpha (two channels),
// verbatim or run-length, over the codec's pure pieces (the header's
// layout, the row encoders of rle_encode.h).
//
// The header is the module's but for the bytes a sample, zsize (1 to 4;
// dimension 2 for one channel, else 3), the maximum value (255 or 65535)
// and the image name. Verbatim files hold the planes, row 0 the bottom row,
// two-byte samples most significant first. Run-length files hold the
// tables, then each row's packets (encodeRleRow or encodeRleRow16) one after
// another with no terminator, rows in the order they are read (picture
// rows top first, the channels of each in turn): the form
// sgi_terminate.h's terminateInPlace() takes, as it takes the module's.
#ifndef SGITOOL_FORMATS_SGI_WRITE_H
#define SGITOOL_FORMATS_SGI_WRITE_H

#include <cstdint>
#include <functional>
#include <string>

namespace sgitool {

struct SgiShape {
    std::int32_t width = 0, height = 0; // at most 32767 each
    int channels = 0;                   // 1 to 4: grey, grey and alpha, RGB, RGBA
    int bytesPerSample = 1;                // 1 or 2
    bool rle = true;
    std::string imageName; // at most 79 bytes are kept
};

// Picture row y (0 is the top) into `row`: width x channels samples,
// interleaved, two-byte samples most significant first. false when it
// cannot be had (the source keeps its reason).
using SampleRowSource = std::function<bool(std::int32_t y, std::uint8_t *row)>;

// Writes the picture over the existing empty file at `path`. false with
// the reason in *error, or with *error empty when `rows` failed; the file
// is then left as far as it came.
bool writeSgiFile(const std::string &path, const SgiShape &shape, const SampleRowSource &rows, std::string *error);

} // namespace sgitool

#endif
