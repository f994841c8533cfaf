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

// The kinds `sgitool load` writes, by the names --to gives them (each the
// kind's extension too), in the order its help lists them: the one list
// that the option's values and the kinds they name are both read from.
const std::vector<std::string> &writtenKindNames();
// The kind one of those names names; none for any other name, which the
// caller refuses.
std::optional<FileKind> writtenKindNamed(const std::string &name);
// Whether `sgitool load` writes the kind.
bool writtenKind(FileKind kind);

// "PNG", "JPEG", ... for messages; with the article: "a PNG", "an SGI".
const char *kindName(FileKind kind);
std::string aKind(FileKind kind);

} // namespace sgitool

#endif
