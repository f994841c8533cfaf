#include "formats/netpbm.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "files/input_file.h"
#include "common/messages.h"

namespace sgitool {

namespace {

// ---- Netpbm headers -------------------------------------------------------
//
//   P1 / P4   "P1" WS width WS height, one whitespace byte (P4), samples
//   P2 / P3   "P2" WS width WS height WS maxval, then the samples as decimal
//   P5 / P6   numbers (P2, P3; P1's are the digits 0 and 1, spaces optional)
//             "P5" WS width WS height WS maxval, one whitespace byte, samples
//             (comments from '#' to the end of a line between the fields)
//   P7        "P7\n", lines "WIDTH n", "HEIGHT n", "DEPTH n", "MAXVAL n",
//             "TUPLTYPE name" and comments in any order, "ENDHDR\n", samples
//
// Samples of maxval 256 and more take two bytes, most significant first. P4
// packs a row's pixels eight to a byte, first pixel in the top bit, each row
// starting a new byte; in P1 and P4, 1 is black.

struct NetpbmInfo {
    char type = 0; // '1' to '7'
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
        *error = "not a PAM, PBM, PGM or PPM file";
        return false;
    }
    const char type = static_cast<char>(data[1]);
    info->type = type;
    Cursor in(data + 2, size - 2);
    if (type >= '1' && type <= '6') {
        // P1 and P4 have no maxval.
        const bool bits = type == '1' || type == '4';
        std::uint32_t v[3] = {0, 0, 1};
        for (int i = 0; i < (bits ? 2 : 3); ++i) {
            in.skipSpaceAndComments();
            if (!in.number(&v[i])) {
                *error = "damaged PBM/PGM/PPM header";
                return false;
            }
        }
        if (in.atEnd() || !Cursor::space(in.peek())) {
            // A plain file's samples may follow after any whitespace, but
            // some must come before them, and an empty picture may end here.
            if (!(type <= '3' && in.atEnd())) {
                *error = "damaged PBM/PGM/PPM header";
                return false;
            }
        } else {
            in.skip();
        }
        info->width = static_cast<std::int32_t>(v[0]);
        info->height = static_cast<std::int32_t>(v[1]);
        info->maxval = v[2];
        info->depth = type == '3' || type == '6' ? 3 : 1;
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
    } else {
        *error = "not a PAM, PBM, PGM or PPM file";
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

// Plain samples as numbers (P2, P3) or the digits 0 and 1 (P1), top row
// first, made 8-bit, or above maxval 255 kept as they are (at most the
// maxval) in two bytes, most significant first; false when the file ends
// before `count` of them.
bool readPlainSamples(Cursor &in, char type, std::size_t count, std::uint32_t maxval,
                      std::uint8_t *to) {
    for (std::size_t i = 0; i < count; ++i) {
        in.skipSpaceAndComments();
        std::uint32_t v = 0;
        if (type == '1') {
            if (in.atEnd() || (in.peek() != '0' && in.peek() != '1')) return false;
            v = in.peek() == '0' ? 255 : 0;
            in.skip();
        } else {
            if (!in.number(&v)) return false;
            v = std::min(v, maxval);
            if (maxval > 255) {
                to[2 * i] = static_cast<std::uint8_t>(v >> 8);
                to[2 * i + 1] = static_cast<std::uint8_t>(v);
                continue;
            }
            v = maxval == 255 ? v : eightBitSample(v, maxval);
        }
        to[i] = static_cast<std::uint8_t>(v);
    }
    return true;
}

} // namespace

std::uint64_t netpbmFileBytes(const std::uint8_t *data, std::size_t size) {
    NetpbmInfo info;
    std::string error;
    if (!parseNetpbm(data, size, &info, &error) || info.type <= '3') return 0;
    const std::uint64_t width = static_cast<std::uint32_t>(info.width), bytesPerSample = info.maxval > 255 ? 2 : 1;
    const std::uint64_t row = info.type == '4' ? (width + 7) / 8 : width * info.depth * bytesPerSample;
    return info.headerBytes + row * static_cast<std::uint32_t>(info.height);
}

std::string netpbmHeader(FileKind kind, std::int32_t width, std::int32_t height, int channels, int bytesPerSample) {
    const std::string size = std::to_string(width) + " " + std::to_string(height);
    const std::string maxval = bytesPerSample == 2 ? "65535" : "255";
    if (kind == FileKind::Pgm) return "P5\n" + size + "\n" + maxval + "\n";
    if (kind == FileKind::Ppm) return "P6\n" + size + "\n" + maxval + "\n";
    // Five channels and more have no tuple type of their own.
    static const char *const kTupleTypes[] = {"GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
    return "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) + "\nDEPTH " +
           std::to_string(channels) + "\nMAXVAL " + maxval +
           (channels >= 1 && channels <= 4 ? std::string("\nTUPLTYPE ") + kTupleTypes[channels - 1] : "") +
           "\nENDHDR\n";
}

namespace {

// PAM keeps the picture's channels and its samples, 8 or 16 bits; PGM
// writes one channel, PPM three, of 8-bit samples. Each row goes out as it
// comes.
class NetpbmWriter : public PictureWriter {
public:
    NetpbmWriter(FileKind kind, int channels) : kind_(kind), channels_(channels) {}
    int channelsFor(int channels) const override { return channels_ != 0 ? channels_ : channels; }
    int bytesFor(int bytesPerSample) const override { return channels_ != 0 ? 1 : bytesPerSample; }
    std::string refusal(const PictureShape &shape) const override {
        return channels_ != 0 && shape.channels > 4 ? tooManyChannels(kindName(kind_), shape.channels, false) : "";
    }
    bool streams() const override { return true; }
    bool begin(const PictureShape &shape, OutputFile &out, std::string *) override {
        out_ = &out;
        rowBytes_ = static_cast<std::size_t>(shape.width) * shape.channels * shape.bytesPerSample;
        const std::string header =
            netpbmHeader(kind_, shape.width, shape.height, shape.channels, shape.bytesPerSample);
        return out.write(header.data(), header.size());
    }
    bool row(const std::uint8_t *samples) override { return out_->write(samples, rowBytes_); }
    bool end(std::string *) override { return true; }

private:
    FileKind kind_;
    int channels_; // 0: the picture's
    OutputFile *out_ = nullptr;
    std::size_t rowBytes_ = 0;
};

} // namespace

std::unique_ptr<PictureWriter> makePamWriter(const WriterSettings &) {
    return std::make_unique<NetpbmWriter>(FileKind::Pam, 0);
}
std::unique_ptr<PictureWriter> makePgmWriter(const WriterSettings &) {
    return std::make_unique<NetpbmWriter>(FileKind::Pgm, 1);
}
std::unique_ptr<PictureWriter> makePpmWriter(const WriterSettings &) {
    return std::make_unique<NetpbmWriter>(FileKind::Ppm, 3);
}

NetpbmRows::NetpbmRows() = default;
NetpbmRows::~NetpbmRows() = default;

bool NetpbmRows::open(const std::string &path, std::string *error) {
    file_.reset(new InputFile(path));
    long long fileSize = file_->openedSize(error);
    if (fileSize < 0) return false;
    std::vector<std::uint8_t> prefix(static_cast<std::size_t>(std::min<long long>(fileSize, kMaxNetpbmHeader)));
    std::size_t got = readFully(file_->fd(), prefix.data(), prefix.size());
    NetpbmInfo info;
    if (!parseNetpbm(prefix.data(), got, &info, error)) return false;
    width_ = info.width;
    height_ = info.height;
    depth_ = info.depth;
    maxval_ = info.maxval;
    channels_ = depth_ == 2 ? 4 : depth_;
    if (static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(channels_) > 0x7FFFFFFF) {
        *error = "a row of " + std::to_string(width_) + " pixels is too large to hold";
        return false;
    }
    const std::size_t values = static_cast<std::size_t>(width_) * depth_;
    if (depth_ == 2) spread_.resize(values + 1); // grey with alpha, before it is spread

    if (info.type <= '3') {
        // Text has no rows at fixed places: the whole picture is decoded now.
        std::vector<std::uint8_t> text;
        if (!readWholeFile(path, text, error)) return false;
        const std::uint64_t count = static_cast<std::uint64_t>(values) * static_cast<std::uint64_t>(height_);
        // Every sample takes at least one character: a header claiming more
        // than the text holds is refused before anything is sized from it.
        if (count > text.size() - std::min(info.headerBytes, text.size())) {
            *error = "file ends early, or holds something other than samples";
            return false;
        }
        const std::size_t bytesPerSample = static_cast<std::size_t>(this->bytesPerSample());
        if (!withinReadBound(count * bytesPerSample, width_, height_, error)) return false;
        whole_.resize(static_cast<std::size_t>(count) * bytesPerSample);
        Cursor in(text.data() + info.headerBytes, text.size() - std::min(info.headerBytes, text.size()));
        if (!readPlainSamples(in, info.type, static_cast<std::size_t>(count), maxval_, whole_.data())) {
            *error = "file ends early, or holds something other than samples";
            return false;
        }
        rowBytes_ = values * bytesPerSample;
        return true;
    }

    // Binary: each row is read at its offset when it is asked for.
    const std::uint64_t bytesPerSample = maxval_ > 255 ? 2 : 1;
    rowBytes_ = info.type == '4' ? (static_cast<std::size_t>(width_) + 7) / 8
                                 : static_cast<std::size_t>(values * bytesPerSample);
    const std::uint64_t pixelBytes = static_cast<std::uint64_t>(rowBytes_) * static_cast<std::uint64_t>(height_);
    const std::uint64_t present = static_cast<std::uint64_t>(fileSize) - std::min<std::uint64_t>(info.headerBytes, fileSize);
    if (present < pixelBytes) {
        *error = "file ends early: " + std::to_string(present) + " of " + std::to_string(pixelBytes) +
                 " pixel bytes";
        return false;
    }
    dataOffset_ = info.headerBytes;
    bits_ = info.type == '4';
    direct_ = !bits_ && maxval_ == 255 && depth_ != 2;
    if (!direct_) raw_.resize(rowBytes_ + 1);
    binary_ = true;
    return true;
}

bool NetpbmRows::readRow(std::int32_t y, std::uint8_t *to, std::string *error) {
    if (depth_ != 2) return samplesOf(y, to, false, error);
    if (!samplesOf(y, spread_.data(), false, error)) return false;
    putRow(spread_.data(), 2, to, width_);
    return true;
}

bool NetpbmRows::readSamples(std::int32_t y, std::uint8_t *to, std::string *error) {
    return samplesOf(y, to, true, error);
}

bool NetpbmRows::samplesOf(std::int32_t y, std::uint8_t *to, bool wide, std::string *error) {
    if (y < 0 || y >= height_) {
        *error = "no row " + std::to_string(y);
        return false;
    }
    const std::uint8_t *raw = nullptr;
    if (!binary_) {
        // A plain file's samples, 8-bit already, or as they are above
        // maxval 255.
        raw = whole_.data() + static_cast<std::size_t>(y) * rowBytes_;
        if (maxval_ <= 255) {
            if (rowBytes_ != 0) std::memcpy(to, raw, rowBytes_);
            return true;
        }
    } else {
        const std::uint64_t offset = dataOffset_ + static_cast<std::uint64_t>(y) * rowBytes_;
        std::uint8_t *read = direct_ ? to : raw_.data();
        if (rowBytes_ != 0 && !readAt(file_->fd(), offset, read, rowBytes_)) {
            *error = "read failed: " + systemReason();
            return false;
        }
        if (direct_) return true;
        raw = read;
    }
    const std::size_t values = static_cast<std::size_t>(width_) * depth_;
    if (bits_) {
        for (std::size_t x = 0; x < values; ++x)
            to[x] = (raw[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    } else if (wide && maxval_ > 255) {
        for (std::size_t i = 0; i < values; ++i) {
            const std::uint32_t v = std::min<std::uint32_t>(raw[2 * i] << 8 | raw[2 * i + 1], maxval_);
            const std::uint32_t w = maxval_ == 65535 ? v : (v * 65535 + maxval_ / 2) / maxval_;
            to[2 * i] = static_cast<std::uint8_t>(w >> 8);
            to[2 * i + 1] = static_cast<std::uint8_t>(w);
        }
    } else {
        const bool two = maxval_ > 255;
        for (std::size_t i = 0; i < values; ++i) {
            std::uint32_t v = two ? (raw[2 * i] << 8 | raw[2 * i + 1]) : raw[i];
            v = std::min(v, maxval_);
            to[i] = maxval_ == 255 ? static_cast<std::uint8_t>(v) : eightBitSample(v, maxval_);
        }
    }
    return true;
}

bool readNetpbm(const std::string &path, toolkit::Bitmap &out, std::string *error) {
    NetpbmRows rows;
    if (!rows.open(path, error)) return false;
    if (!makeBitmap(rows.width(), rows.height(), rows.channels(), out, error)) return false;
    for (std::int32_t y = 0; y < rows.height(); ++y)
        if (!rows.readRow(y, out.row(out.rowFromTop(y)), error)) return false;
    return true;
}

} // namespace sgitool
