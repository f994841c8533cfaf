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
    // Kinds sgitool does not read. A TGA file's second byte, its colour map
    // kind, is 0 or 1, and its third, the image kind, is not 0 when it
    // holds a picture: none of these signatures can begin one.
    const auto starts = [&](const auto &signature, std::size_t at = 0) {
        const std::size_t n = sizeof signature - 1; // a string literal's bytes, NULs too
        return size >= at + n && std::memcmp(b + at, signature, n) == 0;
    };
    if (starts("GIF87a") || starts("GIF89a")) return FileKind::Gif;
    if (starts("II*") || starts("MM\0*")) return FileKind::Tiff; // "II*\0"
    if (starts("RIFF") && starts("WEBP", 8)) return FileKind::Webp;
    if (starts("8BPS")) return FileKind::Psd;
    if (starts("v/1\x01")) return FileKind::Exr;
    if (starts("qoif")) return FileKind::Qoi;
    if (starts("\xFF\x0A") || starts("\0\0\0\x0CJXL ")) return FileKind::JpegXl;
    if (starts("\0\0\0\x0CjP  ") || starts("\xFF\x4F\xFF\x51")) return FileKind::Jpeg2000;
    // An ISO media file: the brand of its first box, "ftyp".
    if (starts("ftyp", 4)) {
        if (starts("avif", 8) || starts("avis", 8)) return FileKind::Avif;
        if (starts("heic", 8) || starts("heix", 8) || starts("mif1", 8) || starts("msf1", 8)) return FileKind::Heif;
    }
    return FileKind::Unknown;
}

bool unreadKind(FileKind kind) { return kind > FileKind::Sgi; }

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
        *note = "is " + aKind(found) + " file, not the " + kindName(named) + " file its name says";
    return found;
}

namespace {

struct WrittenKind {
    const char *name;
    FileKind kind;
};
constexpr WrittenKind kWrittenKinds[] = {
    {"png", FileKind::Png}, {"pam", FileKind::Pam}, {"ppm", FileKind::Ppm}, {"pgm", FileKind::Pgm}};

// load has two writers: PNG's, and netpbm's for PAM, PPM and PGM. A kind
// in the list above that neither writes would get another kind's bytes.
constexpr bool eachWritten() {
    for (const WrittenKind &k : kWrittenKinds)
        if (k.kind != FileKind::Png && k.kind != FileKind::Pam && k.kind != FileKind::Ppm && k.kind != FileKind::Pgm)
            return false;
    return true;
}
static_assert(eachWritten(), "a kind load offers that neither of its writers writes");

} // namespace

const std::vector<std::string> &writtenKindNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const WrittenKind &k : kWrittenKinds) all.emplace_back(k.name);
        return all;
    }();
    return names;
}

std::optional<FileKind> writtenKindNamed(const std::string &name) {
    for (const WrittenKind &k : kWrittenKinds)
        if (name == k.name) return k.kind;
    return std::nullopt;
}

bool writtenKind(FileKind kind) {
    for (const WrittenKind &k : kWrittenKinds)
        if (kind == k.kind) return true;
    return false;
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
    case FileKind::Gif: return "GIF";
    case FileKind::Tiff: return "TIFF";
    case FileKind::Webp: return "WebP";
    case FileKind::Psd: return "Photoshop";
    case FileKind::Exr: return "OpenEXR";
    case FileKind::Qoi: return "QOI";
    case FileKind::JpegXl: return "JPEG XL";
    case FileKind::Jpeg2000: return "JPEG 2000";
    case FileKind::Heif: return "HEIF";
    case FileKind::Avif: return "AVIF";
    default: return "unknown";
    }
}

std::string aKind(FileKind kind) {
    // As the name is said: "an SGI", "an AVIF", "an OpenEXR".
    const std::string name = kindName(kind);
    const bool vowel = name[0] == 'A' || name[0] == 'E' || name[0] == 'O' || name == "SGI" || name == "unknown";
    return (vowel ? "an " : "a ") + name;
}

} // namespace sgitool
