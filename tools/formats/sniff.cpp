#include "formats/sniff.h"

#include <cstring>

#include "files/input_file.h"

namespace sgitool {

FileKind sniffKind(const std::uint8_t *b, std::size_t size) {
    static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(b, kPng, 8) == 0) return FileKind::Png;
    if (size >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return FileKind::Jpg;
    if (size >= 2 && b[0] == 0x01 && b[1] == 0xDA) return FileKind::Sgi;
    if (size >= 2 && b[0] == 'B' && b[1] == 'M') return FileKind::Bmp;
    if (size >= 3 && b[0] == 'P' && (b[2] == ' ' || b[2] == '\t' || b[2] == '\n' || b[2] == '\r')) {
        switch (b[1]) {
        case '1':
        case '2':
        case '4':
        case '5': return FileKind::Pgm;
        case '3':
        case '6': return FileKind::Ppm;
        case '7': return FileKind::Pam;
        default: break;
        }
    }
    return FileKind::Unknown;
}

namespace {

bool netpbm(FileKind kind) {
    return kind == FileKind::Pam || kind == FileKind::Pbm || kind == FileKind::Pgm || kind == FileKind::Ppm ||
           kind == FileKind::Pnm;
}

} // namespace

FileKind inputKind(const std::string &path, const std::string &name, std::string *note) {
    note->clear();
    std::uint8_t start[16] = {};
    std::size_t got = 0;
    {
        InputFile file(path);
        if (file.fd() >= 0) got = readFully(file.fd(), start, sizeof start);
    }
    const FileKind named = fileKind(name);
    const FileKind found = sniffKind(start, got);
    if (found == FileKind::Unknown) return named;
    // Netpbm's own kinds are one reader; the name may pick among them.
    if (netpbm(found) && netpbm(named)) return found;
    if (named != FileKind::Unknown && named != found)
        *note = std::string("is a ") + kindName(found) + " file, not the " + kindName(named) +
                " file its name says";
    return found;
}

const char *kindName(FileKind kind) {
    switch (kind) {
    case FileKind::Pam: return "PAM";
    case FileKind::Pgm: return "PGM";
    case FileKind::Ppm: return "PPM";
    case FileKind::Png: return "PNG";
    case FileKind::Jpg: return "JPEG";
    case FileKind::Bmp: return "BMP";
    case FileKind::Tga: return "TGA";
    case FileKind::Sgi: return "SGI";
    default: return "unknown";
    }
}

} // namespace sgitool
