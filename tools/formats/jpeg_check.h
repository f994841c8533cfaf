// A JPEG file's markers and entropy-coded data walked as libjpeg-turbo
// reads them, without decoding a pixel: what the Linux build's reader
// refuses (jpeg_read.cpp, which takes libjpeg's warnings about the data for
// failures) told apart for the Windows build, whose stb_image decodes
// corrupt data as it can (stb_read.cpp).
//
// Checked: the segments from SOI to EOI by their lengths, with nothing
// between them; in each scan of a Huffman-coded frame (baseline, extended,
// progressive) every MCU's codes: a code its table lacks, a scan that ends
// before its last MCU, data left over after it or before a restart marker,
// restart markers out of turn, a sequential scan with progressive
// parameters, a progressive scan out of sequence or whose refinement codes
// a wrong size. A frame of another kind, or a scan whose tables are not in
// the file, is left to the decoder.
#ifndef SGITOOL_JPEG_CHECK_H
#define SGITOOL_JPEG_CHECK_H

#include <cstddef>
#include <cstdint>

namespace sgitool {

enum class JpegData {
    Sound,     // as far as the walk reads it
    EndsEarly, // the file ends before its EOI marker
    Corrupt,   // what libjpeg calls corrupt data
};

JpegData checkJpegData(const std::uint8_t *bytes, std::size_t size);

} // namespace sgitool

#endif
