/*
 * Gives Windows and POSIX systems one set of calls on plain integer descriptors: opening, reading,
 * writing, cutting to size and finding the temporary folder. Each platform's branch supplies the
 * single-step calls, and the loops after it build whole transfers on them, since one system call
 * may move fewer bytes than asked. Failures come back as a negative value, false or a short count,
 * with the reason left in errno, so systemReason() and stdoutFailure() have to be called before
 * anything else changes it.
 */
#include "files/descriptors.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "open_shared.h"
#else
#include <unistd.h>
#endif

namespace sgitool {

// Inputs and outputs past 2 GiB: every stat, fstat, open and offset is the
// 64-bit kind (CMakeLists.txt builds with _FILE_OFFSET_BITS=64).
static_assert(sizeof(stat::st_size) == 8, "file sizes need 64 bits");

#ifdef _WIN32
// Every file stays removable while open (open_shared.h).
int openForReading(const std::string &name, bool) {
    // The no-wait request is ignored here; only the POSIX branch acts on it.
    return host::openShared(name.c_str(), _O_RDONLY | _O_BINARY, 0);
}
void readsWait(int) {}
int openForWritingInPlace(const std::string &name) {
    return host::openShared(name.c_str(), _O_WRONLY | _O_BINARY, 0);
}
int openForUpdate(const std::string &name) { return host::openShared(name.c_str(), _O_RDWR | _O_BINARY, 0); }
int standardInput() {
    // Text mode would turn CR LF into LF and end the input at a Ctrl-Z byte, which corrupts binary
    // data.
    _setmode(0, _O_BINARY);
    return 0;
}
int closeDescriptor(int fd) { return _close(fd); }
long long readSome(int fd, void *to, std::size_t size) {
    // _read returns an int, so one call is capped at 1 GiB; readFully() comes back for the rest.
    return _read(fd, to, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
}
// WriteFile itself: the C runtime's _write has no errno for a pipe whose
// reader has gone (EINVAL), and Wine's takes a pipe's short write for a
// failure without a reason.
static long long writeSome(int fd, const void *from, std::size_t size) {
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), from,
                   static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &written, nullptr)) {
        // WriteFile reports through GetLastError(), while callers look for the reason in errno.
        errno = host::errnoOf(GetLastError());
        return -1;
    }
    return written;
}
void writeStderrNow(const char *text, std::size_t size) {
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(size), &written, nullptr);
}
std::string tempFolder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    // When the buffer is too small, the result is the size needed and not a length written, so
    // anything above MAX_PATH counts as failure and gives an empty name.
    return n > 0 && n <= MAX_PATH ? host::utf8Name(buffer, static_cast<int>(n)) : std::string();
}
const char kPathSeparators[] = "/\\";
#else
int openForReading(const std::string &name, bool noWait) {
    // With O_NONBLOCK, opening a FIFO returns at once even when it has no writer; readsWait() then
    // makes its reads block again.
    return ::open(name.c_str(), O_RDONLY | O_CLOEXEC | (noWait ? O_NONBLOCK : 0));
}
void readsWait(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}
// Neither creates nor truncates: a missing file is an error, and old bytes past the new end stay
// until cutAt() removes them.
int openForWritingInPlace(const std::string &name) { return ::open(name.c_str(), O_WRONLY | O_CLOEXEC); }
int openForUpdate(const std::string &name) { return ::open(name.c_str(), O_RDWR | O_CLOEXEC); }
int standardInput() { return 0; }
int closeDescriptor(int fd) { return ::close(fd); }
long long readSome(int fd, void *to, std::size_t size) { return ::read(fd, to, size); }
static long long writeSome(int fd, const void *from, std::size_t size) { return ::write(fd, from, size); }
void writeStderrNow(const char *text, std::size_t size) {
    if (::write(STDERR_FILENO, text, size) < 0) errno = 0; // nothing more can be said
}
std::string tempFolder() {
    const char *folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. The added slash lets a file name be appended directly:
    // "/var/tmp" gives "/var/tmp/".
    return std::string(folder && *folder ? folder : "/tmp") + "/";
}
const char kPathSeparators[] = "/";
#endif

// End of file and a read error both end the loop, so a short count alone does not tell them apart.
std::size_t readFully(int fd, std::uint8_t *to, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        long long n = readSome(fd, to + done, size - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool writeFully(int fd, const std::uint8_t *from, std::size_t size) {
    while (size > 0) {
        const long long n = writeSome(fd, from, size);
        // A write that moves nothing counts as failure, or the loop could spin forever. Earlier
        // rounds may already have written part of the data.
        if (n <= 0) return false;
        from += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

#ifdef _WIN32
// The Windows runtime has no positioned reads or writes: a seek first.
static bool seekTo(int fd, std::uint64_t offset) {
    // The range is checked before the cast, which could otherwise turn a huge offset negative. The
    // seek moves the descriptor's own position, unlike pread and pwrite in the POSIX branch.
    return offset <= static_cast<std::uint64_t>(std::numeric_limits<long long>::max()) &&
           _lseeki64(fd, static_cast<long long>(offset), SEEK_SET) == static_cast<long long>(offset);
}
#endif

bool readAt(int fd, std::uint64_t offset, std::uint8_t *to, std::size_t size) {
#ifdef _WIN32
    return seekTo(fd, offset) && readFully(fd, to, size) == size;
#else
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    while (size > 0) {
        // After a short read both ends advance: 10 bytes wanted at offset 100 with 4 received
        // leaves 6 to read at 104.
        ssize_t n = pread(fd, to, size, static_cast<off_t>(offset));
        // Reaching the end of the file before `size` bytes is a failure too.
        if (n <= 0) return false;
        to += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
#endif
}

bool writeAt(int fd, std::uint64_t offset, const std::uint8_t *from, std::size_t size) {
#ifdef _WIN32
    return seekTo(fd, offset) && writeFully(fd, from, size);
#else
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        // No system call has run yet, so errno is set by hand to give systemReason() something
        // true to report.
        errno = EFBIG;
        return false;
    }
    while (size > 0) {
        const ssize_t n = pwrite(fd, from, size, static_cast<off_t>(offset));
        if (n <= 0) return false;
        from += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
#endif
}

bool cutAt(int fd, std::uint64_t size) {
#ifdef _WIN32
    if (size > static_cast<std::uint64_t>(std::numeric_limits<__int64>::max())) {
        errno = EFBIG;
        return false;
    }
    return _chsize_s(fd, static_cast<__int64>(size)) == 0;
#else
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        errno = EFBIG;
        return false;
    }
    // A size beyond the current end lengthens the file with zero bytes instead of cutting it.
    return ftruncate(fd, static_cast<off_t>(size)) == 0;
#endif
}

std::string systemReason() { return std::strerror(errno); }

std::string stdoutFailure() {
#ifdef _WIN32
    // The C runtime's EINVAL for a write to a pipe is a pipe whose reader
    // has gone (the system's reason has no errno there).
    if (errno == EINVAL && GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_PIPE) errno = EPIPE;
#endif
    // With errno at 0, strerror would describe success, so a general text stands in.
    return errno != 0 ? systemReason() : "write error";
}

} // namespace sgitool
