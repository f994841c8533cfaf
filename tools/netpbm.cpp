#include "netpbm.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#ifndef _WIN32
#include <sys/uio.h>
#endif

#include "files.h"

namespace sgitool {

namespace {

// A netpbm header longer than this is not one we read (comments included).
constexpr std::size_t kHeaderPrefix = 64 * 1024;

// ---- Netpbm headers -------------------------------------------------------
//
//   P5 / P6   "P5" WS width WS height WS maxval, one whitespace byte, samples
//             (comments from '#' to the end of a line between the fields)
//   P7        "P7\n", lines "WIDTH n", "HEIGHT n", "DEPTH n", "MAXVAL n",
//             "TUPLTYPE name" and comments in any order, "ENDHDR\n", samples
//
// Samples of maxval 256 and more take two bytes, most significant first.

struct NetpbmInfo {
    std::int32_t width = -1, height = -1;
    int depth = 0;
    std::uint32_t maxval = 0;
    std::size_t headerBytes = 0;
};

class Cursor {
public:
    Cursor(const std::uint8_t *data, std::size_t size) : p_(data), end_(data + size), begin_(data) {}
    bool atEnd() const { return p_ == end_; }
    std::uint8_t peek() const { return *p_; }
    void skip() { ++p_; }
    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }
    static bool space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
    void skipSpaceAndComments() {
        while (!atEnd()) {
            if (space(*p_)) {
                ++p_;
            } else if (*p_ == '#') {
                while (!atEnd() && *p_ != '\n' && *p_ != '\r') ++p_;
            } else {
                break;
            }
        }
    }
    // A decimal number below 2^31; false when none is there.
    bool number(std::uint32_t *value) {
        if (atEnd() || *p_ < '0' || *p_ > '9') return false;
        std::uint64_t v = 0;
        while (!atEnd() && *p_ >= '0' && *p_ <= '9') {
            v = v * 10 + (*p_ - '0');
            if (v > 0x7FFFFFFF) return false;
            ++p_;
        }
        *value = static_cast<std::uint32_t>(v);
        return true;
    }
    std::string word() {
        const std::uint8_t *start = p_;
        while (!atEnd() && !space(*p_)) ++p_;
        return std::string(start, p_);
    }
    void skipLineSpace() {
        while (!atEnd() && (*p_ == ' ' || *p_ == '\t')) ++p_;
    }
    void skipLine() {
        while (!atEnd() && *p_ != '\n') ++p_;
        if (!atEnd()) ++p_;
    }

private:
    const std::uint8_t *p_, *end_, *begin_;
};

bool parseNetpbm(const std::uint8_t *data, std::size_t size, NetpbmInfo *info, std::string *error) {
    if (size < 2 || data[0] != 'P') {
        *error = "not a PAM, PGM or PPM file";
        return false;
    }
    const char type = static_cast<char>(data[1]);
    Cursor in(data + 2, size - 2);
    if (type == '5' || type == '6') {
        std::uint32_t v[3];
        for (std::uint32_t &field : v) {
            in.skipSpaceAndComments();
            if (!in.number(&field)) {
                *error = "damaged PGM/PPM header";
                return false;
            }
        }
        if (in.atEnd() || !Cursor::space(in.peek())) {
            *error = "damaged PGM/PPM header";
            return false;
        }
        in.skip();
        info->width = static_cast<std::int32_t>(v[0]);
        info->height = static_cast<std::int32_t>(v[1]);
        info->maxval = v[2];
        info->depth = type == '5' ? 1 : 3;
    } else if (type == '7') {
        bool ended = false;
        while (!ended) {
            in.skipSpaceAndComments();
            if (in.atEnd()) break;
            std::string key = in.word();
            if (key == "ENDHDR") {
                in.skipLine();
                ended = true;
                break;
            }
            in.skipLineSpace();
            std::uint32_t value = 0;
            if (key == "WIDTH" || key == "HEIGHT" || key == "DEPTH" || key == "MAXVAL") {
                if (!in.number(&value)) {
                    *error = "PAM header: " + key + " without a number";
                    return false;
                }
                if (key == "WIDTH") info->width = static_cast<std::int32_t>(value);
                if (key == "HEIGHT") info->height = static_cast<std::int32_t>(value);
                if (key == "DEPTH") info->depth = static_cast<int>(std::min<std::uint32_t>(value, 1000));
                if (key == "MAXVAL") info->maxval = value;
            }
            in.skipLine(); // TUPLTYPE and anything else: DEPTH decides
        }
        if (!ended) {
            *error = "PAM header without ENDHDR";
            return false;
        }
        if (info->width < 0 || info->height < 0 || info->depth == 0 || info->maxval == 0) {
            *error = "PAM header lacks WIDTH, HEIGHT, DEPTH or MAXVAL";
            return false;
        }
    } else if (type >= '1' && type <= '4') {
        *error = "plain (text) and bit netpbm files are not read; use P5, P6 or P7";
        return false;
    } else {
        *error = "not a PAM, PGM or PPM file";
        return false;
    }
    if (info->maxval < 1 || info->maxval > 65535) {
        *error = "maxval " + std::to_string(info->maxval) + " is outside 1 to 65535";
        return false;
    }
    if (info->depth < 1 || info->depth > 4) {
        *error = "a depth of " + std::to_string(info->depth) + " channels is not read (1 to 4)";
        return false;
    }
    info->headerBytes = in.offset() + 2;
    return true;
}

#ifndef _WIN32
// Samples that a file holds top row first, from byte `offset` of them on,
// go straight to their rows of a bitmap whose row 0 is the bottom row.
std::uint8_t *placeOf(toolkit::Bitmap &b, std::size_t offset) {
    const std::size_t stride = b.stride();
    return b.row(b.rowFromTop(static_cast<std::int32_t>(offset / stride))) + offset % stride;
}

void placeBytes(toolkit::Bitmap &b, std::size_t offset, const std::uint8_t *from, std::size_t size) {
    const std::size_t stride = b.stride();
    while (size > 0) {
        std::size_t piece = std::min(size, stride - offset % stride);
        std::memcpy(placeOf(b, offset), from, piece);
        offset += piece;
        from += piece;
        size -= piece;
    }
}
#endif

// Reads samples [offset, total) of the file into their rows: on Linux one
// scattered read per 1024 rows puts them in place as they come; elsewhere
// they come in top row first and the rows are turned over afterwards.
bool readIntoRows(int fd, toolkit::Bitmap &b, std::size_t offset, std::size_t total) {
#ifndef _WIN32
    constexpr int kRowsPerRead = 1024; // the kernel's limit of pieces a call
    const std::size_t stride = b.stride();
    iovec pieces[kRowsPerRead];
    while (offset < total) {
        int count = 0;
        for (std::size_t at = offset; count < kRowsPerRead && at < total; ++count) {
            std::size_t piece = std::min(stride - at % stride, total - at);
            pieces[count].iov_base = placeOf(b, at);
            pieces[count].iov_len = piece;
            at += piece;
        }
        ssize_t n = readv(fd, pieces, count);
        if (n <= 0) return false;
        offset += static_cast<std::size_t>(n);
    }
    return true;
#else
    if (readFully(fd, b.pixels.data() + offset, total - offset) != total - offset) return false;
    const std::size_t stride = b.stride();
    std::unique_ptr<std::uint8_t[]> spare(new std::uint8_t[stride]);
    for (std::int32_t top = 0, bottom = b.desc.height - 1; top < bottom; ++top, --bottom) {
        std::memcpy(spare.get(), b.row(top), stride);
        std::memcpy(b.row(top), b.row(bottom), stride);
        std::memcpy(b.row(bottom), spare.get(), stride);
    }
    return true;
#endif
}

} // namespace

std::string netpbmHeader(FileKind kind, std::int32_t width, std::int32_t height, int channels) {
    const std::string size = std::to_string(width) + " " + std::to_string(height);
    if (kind == FileKind::Pgm) return "P5\n" + size + "\n255\n";
    if (kind == FileKind::Ppm) return "P6\n" + size + "\n255\n";
    static const char *const kTupleTypes[] = {"GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
    return "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) + "\nDEPTH " +
           std::to_string(channels) + "\nMAXVAL 255\nTUPLTYPE " + kTupleTypes[channels - 1] +
           "\nENDHDR\n";
}

bool readNetpbm(const std::string &path, toolkit::Bitmap &out, std::string *error) {
    InputFile file(path);
    long long fileSize = file.openedSize(error);
    if (fileSize < 0) return false;
    std::uint8_t prefix[kHeaderPrefix];
    std::size_t got = readFully(file.fd(), prefix, std::min<std::size_t>(kHeaderPrefix, fileSize));
    NetpbmInfo info;
    if (!parseNetpbm(prefix, got, &info, error)) return false;

    const std::uint64_t sampleBytes = info.maxval > 255 ? 2 : 1;
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(info.width) * info.depth * sampleBytes;
    const std::uint64_t pixelBytes = rowBytes * static_cast<std::uint64_t>(info.height);
    const std::uint64_t present = static_cast<std::uint64_t>(fileSize) - info.headerBytes;
    if (present < pixelBytes) {
        *error = "file ends early: " + std::to_string(present) + " of " + std::to_string(pixelBytes) +
                 " pixel bytes";
        return false;
    }
    if (!makeBitmap(info.width, info.height, info.depth, out, error)) return false;
    const std::size_t inPrefix = std::min<std::size_t>(got - info.headerBytes, pixelBytes);

    if (info.maxval == 255 && info.depth != 2) {
        // The common case: the samples go straight into the bitmap's rows,
        // the rest of the file in one read.
        if (pixelBytes == 0) return true;
#ifdef _WIN32
        std::memcpy(out.pixels.data(), prefix + info.headerBytes, inPrefix);
#else
        placeBytes(out, 0, prefix + info.headerBytes, inPrefix);
#endif
        if (!readIntoRows(file.fd(), out, inPrefix, static_cast<std::size_t>(pixelBytes))) {
            *error = "read failed: " + systemReason();
            return false;
        }
        return true;
    }

    // Other maxvals and grey with alpha: the samples come in whole, then each
    // is scaled to 8 bits and put in its place.
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(pixelBytes));
    if (inPrefix) std::memcpy(samples.data(), prefix + info.headerBytes, inPrefix);
    std::size_t rest = samples.size() - inPrefix;
    if (rest && readFully(file.fd(), samples.data() + inPrefix, rest) != rest) {
        *error = "read failed: " + systemReason();
        return false;
    }
    const std::uint32_t maxval = info.maxval;
    const std::size_t values = static_cast<std::size_t>(info.width) * info.depth;
    std::vector<std::uint8_t> row(values);
    for (std::int32_t y = 0; y < info.height; ++y) {
        const std::uint8_t *src = samples.data() + static_cast<std::size_t>(y) * rowBytes;
        for (std::size_t i = 0; i < values; ++i) {
            std::uint32_t v = sampleBytes == 2 ? (src[2 * i] << 8 | src[2 * i + 1]) : src[i];
            v = std::min(v, maxval);
            row[i] = static_cast<std::uint8_t>(maxval == 255 ? v : (v * 255 + maxval / 2) / maxval);
        }
        putRow(row.data(), info.depth, out.row(out.rowFromTop(y)), info.width);
    }
    return true;
}

} // namespace sgitool
