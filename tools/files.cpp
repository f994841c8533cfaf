#include "files.h"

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
#include <unistd.h>
#endif

namespace sgitool {

namespace {

constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;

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

bool writeFully(int fd, const std::uint8_t *from, std::size_t size) {
    while (size > 0) {
        long long n = sysWrite(fd, from, size);
        if (n <= 0) return false;
        from += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::size_t readFully(int fd, std::uint8_t *to, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        long long n = sysRead(fd, to + done, size - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::string systemReason() { return std::strerror(errno); }

// ---- InputFile --------------------------------------------------------------

InputFile::InputFile(const std::string &path) : fd_(sysOpen(path.c_str(), kOpenRead)) {}

InputFile::~InputFile() {
    if (fd_ >= 0) sysClose(fd_);
}

long long InputFile::openedSize(std::string *error) const {
    if (fd_ < 0) {
        *error = "cannot open: " + systemReason();
        return -1;
    }
    struct stat st;
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "not a regular file";
        return -1;
    }
    return static_cast<long long>(st.st_size);
}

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
        *error = "read failed: " + systemReason();
        return false;
    }
    return true;
}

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
    *error = "cannot create the file: " + systemReason();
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
        *error = "cannot write the file: " + systemReason();
        abandon();
        return false;
    }
    if (!sysReplace(temp_, path_)) {
        *error = "cannot put the file in place: " + systemReason();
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

} // namespace sgitool
