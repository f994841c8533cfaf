#include "sgitool/job_memory.h"

#include <sys/stat.h>

#include "common/messages.h"
#include "files/descriptors.h"
#include "files/input_file.h"
#include "files/names.h"
#include "formats/sgi_facts.h"
#include "formats/sniff.h"

namespace sgitool {

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// What every conversion holds besides its pictures: the stand-in kernel's
// windows of each file, the rows in flight, names and messages.
constexpr std::uint64_t kJobBytes = 2 * kMiB;
// A thread's stack, reserved whole when it starts: Linux gives a thread the
// stack limit (8 MiB unless raised); sgitool.exe's header asks for 2 MiB.
#ifdef _WIN32
constexpr std::uint64_t kThreadStack = 2 * kMiB;
#else
constexpr std::uint64_t kThreadStack = 8 * kMiB;
#endif
// The threads that a large picture's PNG reading or writing starts (at most
// eight, each with its stack and, writing, a compressor's state of up to a
// few MiB), and from what size they start.
constexpr std::uint64_t kPictureThreads = 8 * (kThreadStack + 4 * kMiB);
constexpr std::uint64_t kThreadedPicture = 8 * kMiB;
// The largest picture a reader for save decodes (picture.h's
// withinReadBound()).
constexpr std::uint64_t kMostPicture = message::kMaxReadBytes;
// An input whose header cannot be read beforehand: more than any budget,
// so that it runs alone.
constexpr std::uint64_t kUnknown = ~std::uint64_t{0};
// The tables of the SGI file save writes (its rows at most 32767 x 4).
constexpr std::uint64_t kSavedTables = 32 * 32767 * 4;

std::uint32_t be16(const std::uint8_t *p) { return std::uint32_t{p[0]} << 8 | p[1]; }
std::uint32_t be32(const std::uint8_t *p) { return be16(p) << 16 | be16(p + 2); }
std::uint32_t le16(const std::uint8_t *p) { return std::uint32_t{p[1]} << 8 | p[0]; }
std::uint32_t le32(const std::uint8_t *p) { return le16(p + 2) << 16 | le16(p); }

// A picture held whole, with the threads that a large one takes.
std::uint64_t heldPicture(std::uint64_t bytes) { return bytes + (bytes >= kThreadedPicture ? kPictureThreads : 0); }

// The row tables of an SGI file of `rows` rows (height x channels) as the
// module holds them (offsets and lengths), and the check beside it (the
// tables again and the rows' order), or saving them (the tables, and the
// terminators' layout).
std::uint64_t tablesOf(std::uint64_t rows) { return 32 * rows; }

// The size of `path` when it is a regular file whose header can be read
// now; -1 for anything else (a FIFO would wait for a writer, and is read
// once), -2 when there is nothing to read (the conversion fails at once).
long long regularSize(const std::string &path) {
    struct stat st;
    if (statName(path, &st) != 0) return -2;
    if (S_ISDIR(st.st_mode)) return -2;
    if (!S_ISREG(st.st_mode)) return -1;
    return static_cast<long long>(st.st_size);
}

// Whether `size` bytes at `offset` of the file of `fileSize` bytes could
// be read.
bool readHead(const InputFile &file, std::uint64_t fileSize, std::uint64_t offset, std::uint8_t *to,
              std::size_t size) {
    return file.fd() >= 0 && offset <= fileSize && fileSize - offset >= size && readAt(file.fd(), offset, to, size);
}

// A JPEG file's picture: width x height x components, and whether it is
// progressive (its coefficients are then held whole as it decodes); false
// when no frame header is found among its first segments.
bool jpegFrame(const InputFile &file, std::uint64_t fileSize, std::uint64_t *samples, bool *progressive) {
    std::uint64_t at = 2;
    for (int segments = 0; segments < 64; ++segments) {
        std::uint8_t m[10];
        if (!readHead(file, fileSize, at, m, sizeof m) || m[0] != 0xFF) return false;
        const std::uint8_t marker = m[1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            *samples = std::uint64_t{be16(m + 5)} * be16(m + 7) * m[9];
            *progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            return true;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return false; // the scan, before any frame
        at += 2 + be16(m + 2);
    }
    return false;
}

// What a picture decoded whole holds, for each kind save reads that way,
// with the file it is read from: `samples` at 8 bits, 0 when unknown.
std::uint64_t decodedPicture(const std::string &path, FileKind kind, std::uint64_t fileSize) {
    const InputFile file(path);
    std::uint8_t h[32] = {};
    if (kind == FileKind::Png) {
        // IHDR: the width and height, the bit depth, then the colour type; a
        // palette's colours may come with alpha, and grey with alpha takes
        // 2. Samples of 16 bits are kept at 16 where save keeps the layout.
        if (!readHead(file, fileSize, 0, h, 29)) return 0;
        static const int channels[7] = {1, 0, 3, 4, 2, 0, 4};
        const int c = h[25] <= 6 && channels[h[25]] != 0 ? channels[h[25]] : 4;
        const int bytesPerSample = h[24] == 16 ? 2 : 1;
        return std::uint64_t{be32(h + 20)} * (std::uint64_t{be32(h + 16)} * c * bytesPerSample + 1);
    }
    if (kind == FileKind::Jpg) {
        std::uint64_t samples = 0;
        bool progressive = false;
        if (!jpegFrame(file, fileSize, &samples, &progressive)) return kMostPicture;
#ifdef _WIN32
        samples *= 2; // stb decodes each component whole, then makes the pixels
#endif
        // A progressive picture's coefficients: two bytes a sample.
        return samples + (progressive ? 2 * samples : 0);
    }
    // BMP and TGA as stb decodes them, in up to four channels.
    if (kind == FileKind::Bmp) {
        if (!readHead(file, fileSize, 0, h, 26)) return 0;
        const std::int32_t height = static_cast<std::int32_t>(le32(h + 22));
        return std::uint64_t{le32(h + 18)} * static_cast<std::uint64_t>(height < 0 ? -std::int64_t{height} : height) * 4;
    }
    if (kind == FileKind::Tga) {
        if (!readHead(file, fileSize, 0, h, 16)) return 0;
        return std::uint64_t{le16(h + 12)} * le16(h + 14) * 4;
    }
    return 0;
}

} // namespace

std::uint64_t loadMemory(const std::string &input, FileKind kind) {
    const long long size = regularSize(input);
    // Staged into a temporary file first: its picture may be the largest.
    if (size == -1) return kUnknown;
    SgiHeaderFacts facts;
    if (size < 0 || !checkSgiHeader(input, size, &facts).empty()) return kJobBytes;
    const std::uint64_t width = facts.width, height = facts.height, channels = facts.channels;
    // The module streams the rows; the check beside it runs on a thread.
    std::uint64_t bytes = kJobBytes + kThreadStack + tablesOf(height * channels) + 8 * width * channels;
    if (kind == FileKind::Png) {
        // The whole picture, each row with its filter byte, and its pieces
        // deflated side by side, each sized for the worst case.
        const std::uint64_t picture = height * (width * channels + 1);
        bytes += heldPicture(2 * picture);
    }
    return bytes;
}

std::uint64_t saveMemory(const std::string &input) {
    const long long size = regularSize(input);
    if (size == -1) return kUnknown;
    if (size < 0) return kJobBytes;
    const std::uint64_t fileSize = static_cast<std::uint64_t>(size);
    std::string note;
    const FileKind kind = inputKind(input, input, &note);
    switch (kind) {
    case FileKind::Pam:
    case FileKind::Pbm:
    case FileKind::Pgm:
    case FileKind::Ppm:
    case FileKind::Pnm: {
        // Binary files are read a row at a time; plain text is decoded
        // whole, at most a sample for each character.
        std::uint8_t magic[2] = {};
        const bool plain = readHead(InputFile(input), fileSize, 0, magic, 2) && magic[1] >= '1' && magic[1] <= '3';
        return kJobBytes + (plain ? 2 * fileSize : 0) + kSavedTables;
    }
    case FileKind::Sgi: {
        // Loaded whole through the module (checked beside it), then saved.
        SgiHeaderFacts facts;
        if (!checkSgiHeader(input, size, &facts).empty()) return kJobBytes;
        const std::uint64_t rows = std::uint64_t{facts.height} * facts.channels;
        return kJobBytes + kThreadStack + tablesOf(rows) + std::uint64_t{facts.width} * rows + kSavedTables;
    }
    case FileKind::Png:
    case FileKind::Jpg:
    case FileKind::Bmp:
    case FileKind::Tga: {
        // The file read whole, and the picture it decodes to.
        return kJobBytes + fileSize + heldPicture(decodedPicture(input, kind, fileSize)) + kSavedTables;
    }
    default:
        return kJobBytes; // a kind save does not read: refused at once
    }
}

} // namespace sgitool
