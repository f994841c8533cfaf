// What a file's first bytes say it holds, and what its name says; the two
// together decide how sgitool reads an input.
#ifndef SGITOOL_SNIFF_H
#define SGITOOL_SNIFF_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/picture.h"

namespace sgitool {

// The kind the signature at the start of a file shows: PNG, JPEG, BMP,
// netpbm (P1 to P7: Pgm for P1, P2 and P5 as for P4, Ppm for P3 and P6, Pam
// for P7), SGI (magic 474); or one that sgitool does not read (GIF, TIFF,
// WebP, Photoshop, OpenEXR, QOI, JPEG XL, JPEG 2000, HEIF, AVIF), none of
// whose signatures a TGA file can begin with. TGA has none: Unknown.
FileKind sniffKind(const std::uint8_t *bytes, std::size_t size);
// Whether the kind is one that a signature tells and sgitool does not read.
bool unreadKind(FileKind kind);

// The kind of the file `path` (a regular file), read from its first bytes;
// the name's extension only breaks ties (a TGA, or netpbm of one kind named
// as another). *note is set when the name says one kind and the bytes
// another, e.g. "is a PNG file, not the PPM file its name says"; empty
// otherwise.
FileKind inputKind(const std::string &path, const std::string &name, std::string *note);

} // namespace sgitool

#endif
