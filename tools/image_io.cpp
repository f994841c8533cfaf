#include "image_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

#include <stb_image.h>
#include <stb_image_write.h>

namespace sgitool {

namespace {

constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;
// A netpbm header longer than this is not one we read (comments included).
constexpr std::size_t kHeaderPrefix = 64 * 1024;

#ifdef _WIN32
constexpr int kOpenRead = _O_RDONLY | _O_BINARY;
constexpr int kOpenCreate = _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY;
constexpr int kCreateMode = _S_IREAD | _S_IWRITE;
int sysOpen(const char *name, int flags, int mode = 0) { return _open(name, flags, mode); }
long long sysRead(int fd, void *p, std::size_t n) { return _read(fd, p, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30))); }
long long sysWrite(int fd, const void *p, std::size_t n) { return _write(fd, p, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30))); }
int sysClose(int fd) { return _close(fd); }
bool sysReplace(const std::string &from, const std::string &to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}
#else
constexpr int kOpenRead = O_RDONLY | O_CLOEXEC;
constexpr int kOpenCreate = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
constexpr int kCreateMode = 0666; // less the umask, as for any new file
int sysOpen(const char *name, int flags, int mode = 0) { return ::open(name, flags, mode); }
long long sysRead(int fd, void *p, std::size_t n) { return ::read(fd, p, n); }
long long sysWrite(int fd, const void *p, std::size_t n) { return ::write(fd, p, n); }
int sysClose(int fd) { return ::close(fd); }
bool sysReplace(const std::string &from, const std::string &to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}
#endif

// Reads until `size` bytes have come or the file ends; the count read.
std::size_t readFully(int fd, std::uint8_t *to, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        long long n = sysRead(fd, to + done, size - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool writeFully(int fd, const std::uint8_t *from, std::size_t size) {
    while (size > 0) {
        long long n = sysWrite(fd, from, size);
        if (n <= 0) return false;
        from += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

class InputFile {
public:
    explicit InputFile(const std::string &path) : fd_(sysOpen(path.c_str(), kOpenRead)) {}
    ~InputFile() {
        if (fd_ >= 0) sysClose(fd_);
    }
    int fd() const { return fd_; }
    // The size of the file opened, or -1 with the reason in *error when it
    // could not be opened or is not a regular file.
    long long openedSize(std::string *error) const {
        if (fd_ < 0) {
            *error = "cannot open: " + std::string(std::strerror(errno));
            return -1;
        }
        struct stat st;
        if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            *error = "not a regular file";
            return -1;
        }
        return static_cast<long long>(st.st_size);
    }

private:
    int fd_;
};

std::string reason() { return std::strerror(errno); }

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

int bitmapChannels(int channels) { return channels == 2 ? 4 : channels; }

bool makeBitmap(std::int32_t width, std::int32_t height, int channels, toolkit::Bitmap &out,
                std::string *error) {
    // 32-bit process: the product has to fit before anything is sized.
    std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
                          static_cast<std::uint64_t>(bitmapChannels(channels));
    if (bytes > 0x7FFFFFFF) {
        *error = std::to_string(width) + " x " + std::to_string(height) + " is too large to hold";
        return false;
    }
    // The toolkit's bitmap with no rows yet: its memory is sized here, so
    // that a large one can ask for huge pages before its first touch (the
    // page faults of 4 KiB pages cost more than reading the file).
    out = toolkit::Bitmap::make(width, 0, bitmapChannels(channels) * 8, ROWS_BOTTOM_UP);
    out.desc.height = height;
    const std::size_t size = static_cast<std::size_t>(bytes);
    out.pixels.reserve(size);
#if defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(out.pixels.data());
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1), last = (begin + size) & ~(kHuge - 1);
    if (last > first) madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#endif
    out.pixels.resize(size);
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

// One top-first row of 1 to 4 channels of 8-bit samples into a bitmap row,
// grey with alpha spread to RGBA.
void putRow(const std::uint8_t *src, int channels, std::uint8_t *dst, std::int32_t width) {
    if (channels != 2) {
        std::memcpy(dst, src, static_cast<std::size_t>(width) * channels);
        return;
    }
    for (std::int32_t x = 0; x < width; ++x, src += 2, dst += 4) {
        dst[0] = dst[1] = dst[2] = src[0];
        dst[3] = src[1];
    }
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
            *error = "read failed: " + reason();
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
        *error = "read failed: " + reason();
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

bool readWithStb(const std::string &path, toolkit::Bitmap &out, std::string *error) {
    std::vector<std::uint8_t> bytes;
    if (!readWholeFile(path, bytes, error)) return false;
    if (bytes.size() > 0x7FFFFFFF) {
        *error = "file too large";
        return false;
    }
    int width = 0, height = 0, channels = 0;
    std::uint8_t *pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width,
                                                 &height, &channels, 0);
    if (pixels == nullptr) {
        *error = std::string("cannot decode: ") + stbi_failure_reason();
        return false;
    }
    std::unique_ptr<std::uint8_t, void (*)(void *)> owned(pixels, stbi_image_free);
    if (!makeBitmap(width, height, channels, out, error)) return false;
    const std::size_t stride = static_cast<std::size_t>(width) * channels;
    for (std::int32_t y = 0; y < height; ++y)
        putRow(pixels + y * stride, channels, out.row(out.rowFromTop(y)), width);
    return true;
}

struct PngSink {
    OutputFile *out;
    bool ok;
};

void pngWrite(void *context, void *data, int size) {
    PngSink *sink = static_cast<PngSink *>(context);
    if (sink->ok && size > 0) sink->ok = sink->out->write(data, static_cast<std::size_t>(size));
}

} // namespace

// ---- OutputFile -----------------------------------------------------------

bool OutputFile::create(const std::string &path, std::string *error) {
    abandon();
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device seed;
    std::minstd_rand pick(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = path + ".tmp-";
        for (int i = 0; i < 6; ++i) name += kDigits[pick() % 36];
        fd_ = sysOpen(name.c_str(), kOpenCreate, kCreateMode);
        if (fd_ >= 0) {
            path_ = path;
            temp_ = name;
            errno_ = 0;
            used_ = 0;
            return true;
        }
        if (errno != EEXIST) break;
    }
    *error = "cannot create the file: " + reason();
    return false;
}

void OutputFile::closeHandle() {
    if (fd_ >= 0) sysClose(fd_);
    fd_ = -1;
}

bool OutputFile::flush() {
    if (used_ == 0) return true;
    bool ok = writeFully(fd_, buffer_.get(), used_);
    used_ = 0;
    if (!ok && errno_ == 0) errno_ = errno ? errno : EIO;
    return ok;
}

bool OutputFile::write(const void *data, std::size_t size) {
    if (fd_ < 0 || errno_ != 0) return false;
    const std::uint8_t *bytes = static_cast<const std::uint8_t *>(data);
    if (!buffer_) buffer_.reset(new std::uint8_t[kWriteBuffer]);
    if (used_ + size > kWriteBuffer && !flush()) return false;
    if (size >= kWriteBuffer) {
        if (writeFully(fd_, bytes, size)) return true;
        errno_ = errno ? errno : EIO;
        return false;
    }
    std::memcpy(buffer_.get() + used_, bytes, size);
    used_ += size;
    return true;
}

bool OutputFile::commit(std::string *error) {
    bool ok = errno_ == 0 && (fd_ < 0 || flush());
    if (fd_ >= 0 && sysClose(fd_) != 0 && ok) {
        ok = false;
        errno_ = errno;
    }
    fd_ = -1;
    if (!ok) {
        errno = errno_;
        *error = "cannot write the file: " + reason();
        abandon();
        return false;
    }
    if (!sysReplace(temp_, path_)) {
        *error = "cannot put the file in place: " + reason();
        abandon();
        return false;
    }
    temp_.clear();
    return true;
}

void OutputFile::abandon() {
    closeHandle();
    if (!temp_.empty()) std::remove(temp_.c_str());
    temp_.clear();
    used_ = 0;
}

// ---- Kinds and writers ------------------------------------------------------

FileKind fileKind(const std::string &path) {
    std::size_t dot = path.find_last_of('.');
    std::size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return FileKind::Unknown;
    std::string ext = path.substr(dot + 1);
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "pam") return FileKind::Pam;
    if (ext == "pgm") return FileKind::Pgm;
    if (ext == "ppm") return FileKind::Ppm;
    if (ext == "png") return FileKind::Png;
    if (ext == "jpg" || ext == "jpeg") return FileKind::Jpg;
    if (ext == "bmp") return FileKind::Bmp;
    if (ext == "tga") return FileKind::Tga;
    if (ext == "sgi" || ext == "rgb" || ext == "rgba" || ext == "bw") return FileKind::Sgi;
    return FileKind::Unknown;
}

std::string netpbmHeader(FileKind kind, std::int32_t width, std::int32_t height, int channels) {
    const std::string size = std::to_string(width) + " " + std::to_string(height);
    if (kind == FileKind::Pgm) return "P5\n" + size + "\n255\n";
    if (kind == FileKind::Ppm) return "P6\n" + size + "\n255\n";
    static const char *const kTupleTypes[] = {"GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
    return "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) + "\nDEPTH " +
           std::to_string(channels) + "\nMAXVAL 255\nTUPLTYPE " + kTupleTypes[channels - 1] +
           "\nENDHDR\n";
}

bool writePng(OutputFile &out, std::int32_t width, std::int32_t height, int channels,
              const std::uint8_t *pixels, bool bottomUp) {
    PngSink sink{&out, true};
    stbi_flip_vertically_on_write(bottomUp ? 1 : 0);
    int ok = stbi_write_png_to_func(pngWrite, &sink, width, height, channels, pixels, width * channels);
    stbi_flip_vertically_on_write(0);
    return ok != 0 && sink.ok;
}

bool writePngFile(const std::string &path, std::int32_t width, std::int32_t height, int channels,
                  const std::uint8_t *pixels, bool bottomUp, std::string *error) {
    OutputFile out;
    if (!out.create(path, error)) return false;
    if (!writePng(out, width, height, channels, pixels, bottomUp)) {
        *error = "cannot write the PNG";
        return false;
    }
    return out.commit(error);
}

// ---- Readers ----------------------------------------------------------------

bool readWholeFile(const std::string &path, std::vector<std::uint8_t> &bytes, std::string *error) {
    InputFile file(path);
    long long size = file.openedSize(error);
    if (size < 0) return false;
    if (static_cast<unsigned long long>(size) > 0x7FFFFFFF) {
        *error = "file too large";
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    if (readFully(file.fd(), bytes.data(), bytes.size()) != bytes.size()) {
        *error = "read failed: " + reason();
        return false;
    }
    return true;
}

bool readImage(const std::string &path, toolkit::Bitmap &out, std::string *error) {
    switch (fileKind(path)) {
    case FileKind::Pam:
    case FileKind::Pgm:
    case FileKind::Ppm: return readNetpbm(path, out, error);
    case FileKind::Png:
    case FileKind::Jpg:
    case FileKind::Bmp:
    case FileKind::Tga: return readWithStb(path, out, error);
    default:
        *error = "cannot read this kind of file (use .pam, .pgm, .ppm, .png, .jpg, .bmp or .tga)";
        return false;
    }
}

} // namespace sgitool
