#include "files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

#include "messages.h"

namespace sgitool {

// Inputs and outputs past 2 GiB: every stat, fstat, open and offset here is
// the 64-bit kind (CMakeLists.txt builds with _FILE_OFFSET_BITS=64).
static_assert(sizeof(stat::st_size) == 8, "file sizes need 64 bits");

namespace {

constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;

#ifdef _WIN32
constexpr int kOpenRead = _O_RDONLY | _O_BINARY;
constexpr int kOpenInPlace = _O_WRONLY | _O_BINARY;
// Every file stays removable while open, so that an interrupt can remove
// the temporary files (open_shared.h).
int sysOpen(const char *name, int flags, int mode = 0) { return host::openShared(name, flags, mode); }
long long sysRead(int fd, void *p, std::size_t n) { return _read(fd, p, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30))); }
long long sysWrite(int fd, const void *p, std::size_t n) { return _write(fd, p, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30))); }
int sysClose(int fd) { return _close(fd); }
constexpr int kOpenNoWait = 0;
int sysStdin() {
    _setmode(0, _O_BINARY);
    return 0;
}
void sysReadBlocking(int) {}
std::string tempFolder() {
    char buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof buffer, buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}
constexpr char kSeparators[] = "/\\";
bool writable(const std::string &path, const struct stat &) { return _access(path.c_str(), 2) == 0; }
bool reserve(int, long long) { return true; }
bool cutTo(int fd, long long size) { return _chsize_s(fd, size) == 0; }
// Links are not followed on Windows: the name is the file.
bool resolveLinks(const std::string &path, std::string *target, std::string *) {
    *target = path;
    return true;
}
void keepAttributes(const std::string &name, const OutputFile::Existing &old) {
    _chmod(name.c_str(), old.mode & (_S_IREAD | _S_IWRITE));
}
#else
constexpr int kOpenRead = O_RDONLY | O_CLOEXEC;
constexpr int kOpenInPlace = O_WRONLY | O_CLOEXEC;
int sysOpen(const char *name, int flags, int mode = 0) { return ::open(name, flags, mode); }
long long sysRead(int fd, void *p, std::size_t n) { return ::read(fd, p, n); }
long long sysWrite(int fd, const void *p, std::size_t n) { return ::write(fd, p, n); }
int sysClose(int fd) { return ::close(fd); }
constexpr int kOpenNoWait = O_NONBLOCK;
int sysStdin() { return 0; }
// Reads on `fd` wait for data again (a FIFO opened without waiting).
void sysReadBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}
std::string tempFolder() {
    const char *folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/";
}
constexpr char kSeparators[] = "/";
// By the mode as well as by what this process may do: root may write any
// file, but one that no one may write is read-only for root too.
bool writable(const std::string &path, const struct stat &st) {
    return (st.st_mode & 0222) != 0 && ::access(path.c_str(), W_OK) == 0;
}
// Room for `size` bytes, without changing the file's size or content: a
// full disk fails here, before OUT is touched. A file system that cannot
// reserve says so, and the copy goes ahead.
bool reserve(int fd, long long size) {
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return true;
    return errno == EOPNOTSUPP || errno == ENOSYS;
}
bool cutTo(int fd, long long size) { return ::ftruncate(fd, static_cast<off_t>(size)) == 0; }

// The file a chain of symbolic links ends at, whether it exists or not: a
// link's target replaces its last component, relative to the link's folder.
bool resolveLinks(const std::string &path, std::string *target, std::string *error) {
    std::string name = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = name;
            return true;
        }
        std::string link(static_cast<std::size_t>(st.st_size) + 1, '\0');
        const ssize_t n = readlink(name.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) {
            *error = message::withSystemReason(message::kCannotFollow);
            return false;
        }
        link.resize(static_cast<std::size_t>(n));
        const std::size_t slash = name.find_last_of('/');
        name = link.front() == '/' || slash == std::string::npos ? link : name.substr(0, slash + 1) + link;
    }
    *error = message::kLinkLoop;
    return false;
}

void keepAttributes(const std::string &name, const OutputFile::Existing &old) {
    // The owner first: a change of owner clears the set-ID bits, which the
    // mode then restores. Another user's file cannot be given to them: then
    // the group alone where it is ours, or the file stays ours.
    const bool owned = ::chown(name.c_str(), old.owner, old.group) == 0;
    if (!owned && ::chown(name.c_str(), static_cast<uid_t>(-1), old.group) != 0) errno = 0;
    ::chmod(name.c_str(), old.mode & 07777);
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

bool readAt(int fd, std::uint64_t offset, std::uint8_t *to, std::size_t size) {
#ifdef _WIN32
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<long long>::max()) ||
        _lseeki64(fd, static_cast<long long>(offset), SEEK_SET) != static_cast<long long>(offset))
        return false;
    return readFully(fd, to, size) == size;
#else
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    while (size > 0) {
        ssize_t n = pread(fd, to, size, static_cast<off_t>(offset));
        if (n <= 0) return false;
        to += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
#endif
}

bool sameFile(const std::string &a, const std::string &b) {
#ifdef _WIN32
    // The C runtime gives no inode: the volume and the file's index are
    // Windows' equivalent.
    auto identity = [](const std::string &name, BY_HANDLE_FILE_INFORMATION *info) {
        HANDLE h = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        const bool ok = GetFileInformationByHandle(h, info) != 0;
        CloseHandle(h);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return identity(a, &ia) && identity(b, &ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
#else
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
#endif
}

std::string inputProblem(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return message::withSystemReason(message::kCannotOpen);
    if (S_ISDIR(st.st_mode)) return message::kIsDirectory;
    if (!S_ISREG(st.st_mode)) return "";
    InputFile file(path);
    return file.fd() < 0 ? message::withSystemReason(message::kCannotOpen) : "";
}

// ---- InputFile --------------------------------------------------------------

InputFile::InputFile(const std::string &path) : fd_(sysOpen(path.c_str(), kOpenRead)) {}

InputFile::~InputFile() {
    if (fd_ >= 0) sysClose(fd_);
}

long long InputFile::openedSize(std::string *error) const {
    if (fd_ < 0) {
        *error = message::withSystemReason(message::kCannotOpen);
        return -1;
    }
    struct stat st;
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = message::kNotRegular;
        return -1;
    }
    return static_cast<long long>(st.st_size);
}

bool readWholeFile(const std::string &path, std::vector<std::uint8_t> &bytes, std::string *error) {
    InputFile file(path);
    long long size = file.openedSize(error);
    if (size < 0) return false;
    if (static_cast<unsigned long long>(size) > kMaxInputBytes) {
        *error = message::kTooLarge;
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    if (readFully(file.fd(), bytes.data(), bytes.size()) != bytes.size()) {
        *error = message::withSystemReason(message::kReadFailed);
        return false;
    }
    return true;
}

// ---- StagedInput ------------------------------------------------------------

bool StagedInput::open(const std::string &name, StreamNeed &need, std::string *error) {
    temp_.remove();
    path_ = name;
    int fd = -1;
    if (name == "-") {
        fd = sysStdin();
    } else {
        // Never waits for a FIFO's writer: without one there is nothing to
        // read.
        fd = sysOpen(name.c_str(), kOpenRead | kOpenNoWait);
        if (fd < 0) {
            *error = message::withSystemReason(message::kCannotOpen);
            return false;
        }
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *error = message::withSystemReason(message::kCannotOpen);
        if (fd != sysStdin()) sysClose(fd);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = message::kIsDirectory;
        sysClose(fd);
        return false;
    }
    if (S_ISREG(st.st_mode) && name != "-") {
        sysClose(fd);
        size_ = static_cast<long long>(st.st_size);
    } else {
        // Read once, into a file of our own.
        const bool copied = copyToTemp(fd, need, error);
        if (fd != sysStdin()) sysClose(fd);
        if (!copied) return false;
    }
    if (size_ == 0) {
        *error = message::kIsEmpty;
        return false;
    }
    return true;
}

bool StagedInput::copyToTemp(int from, StreamNeed &need, std::string *error) {
    sysReadBlocking(from);
    if (!temp_.create(tempFolder())) {
        *error = message::withSystemReason(message::kCannotCopy);
        return false;
    }
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kWriteBuffer]);
    size_ = 0;
    for (std::uint64_t wanted = need.see(nullptr, 0); static_cast<std::uint64_t>(size_) < wanted;) {
        const std::size_t ask = static_cast<std::size_t>(
            std::min<std::uint64_t>(kWriteBuffer, wanted - static_cast<std::uint64_t>(size_)));
        const long long n = sysRead(from, buffer.get(), ask);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = message::withSystemReason(message::kReadFailed);
            temp_.remove();
            return false;
        }
        if (!writeFully(temp_.fd(), buffer.get(), static_cast<std::size_t>(n))) {
            *error = message::withSystemReason(message::kCannotCopy);
            temp_.remove();
            return false;
        }
        size_ += n;
        wanted = need.see(buffer.get(), static_cast<std::size_t>(n));
    }
    if (!temp_.close()) {
        *error = message::withSystemReason(message::kCannotCopy);
        temp_.remove();
        return false;
    }
    path_ = temp_.name();
    return true;
}

// ---- OutputFile -----------------------------------------------------------

bool OutputFile::create(const std::string &path, const Options &options, std::string *error) {
    abandon();
    std::string target;
    if (!resolveLinks(path, &target, error)) return false;
    replaced_ = Existing{};
    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            *error = message::kOutIsDirectory;
            return false;
        }
        // Renaming over a device or a FIFO would take its place.
        if (!S_ISREG(st.st_mode)) {
            *error = message::kOutNotRegular;
            return false;
        }
        if (!options.force && !writable(target, st)) {
            *error = message::kReadOnly;
            return false;
        }
        replaced_ = Existing{true, static_cast<unsigned>(st.st_mode), static_cast<unsigned>(st.st_uid),
                             static_cast<unsigned>(st.st_gid)};
    } else if (errno != ENOENT) {
        *error = message::withSystemReason(message::kCannotCreate);
        return false;
    }

    // A short name of its own beside the target, so that the rename stays
    // on one file system and any name the system allows for OUT works.
    const std::size_t slash = target.find_last_of(kSeparators);
    inPlace_ = false;
    if (!temp_.create(slash == std::string::npos ? std::string() : target.substr(0, slash + 1))) {
        // A folder that takes no new file, holding an OUT we may write:
        // written in place, from a complete copy elsewhere.
        const int reason = errno;
        inPlace_ = (reason == EACCES || reason == EPERM) && replaced_.exists && writable(target, st) &&
                   temp_.create(tempFolder());
        if (!inPlace_) {
            *error = message::withSystemReason(message::kCannotCreate, reason);
            return false;
        }
    }
    target_ = target;
    errno_ = 0;
    used_ = 0;
    return true;
}

bool OutputFile::flush() {
    if (used_ == 0) return true;
    bool ok = writeFully(temp_.fd(), buffer_.get(), used_);
    used_ = 0;
    if (!ok && errno_ == 0) errno_ = errno ? errno : EIO;
    return ok;
}

bool OutputFile::write(const void *data, std::size_t size) {
    if (temp_.fd() < 0 || errno_ != 0) return false;
    const std::uint8_t *bytes = static_cast<const std::uint8_t *>(data);
    if (!buffer_) buffer_.reset(new std::uint8_t[kWriteBuffer]);
    if (used_ + size > kWriteBuffer && !flush()) return false;
    if (size >= kWriteBuffer) {
        if (writeFully(temp_.fd(), bytes, size)) return true;
        errno_ = errno ? errno : EIO;
        return false;
    }
    std::memcpy(buffer_.get() + used_, bytes, size);
    used_ += size;
    return true;
}

bool OutputFile::commit(std::string *error) {
    bool ok = errno_ == 0 && flush();
    if (!temp_.close() && ok) {
        ok = false;
        errno_ = errno;
    }
    if (!ok) {
        *error = message::withSystemReason(message::kCannotWrite, errno_);
        abandon();
        return false;
    }
    if (inPlace_) {
        ok = copyInPlace(error);
        abandon();
        return ok;
    }
    // The file replaced keeps its permissions and, where the system lets
    // us, its owner and group.
    if (replaced_.exists) keepAttributes(temp_.name(), replaced_);
    if (!temp_.placeAs(target_)) {
        *error = message::withSystemReason(message::kCannotPlace);
        abandon();
        return false;
    }
    return true;
}

// OUT gets the complete temporary file's bytes, written over its own: room
// for them is asked for first, and OUT is cut to their size last.
bool OutputFile::copyInPlace(std::string *error) {
    InputFile from(temp_.name());
    std::string reason;
    const long long size = from.openedSize(&reason);
    if (size < 0) {
        *error = message::withSystemReason(message::kCannotWrite);
        return false;
    }
    const int to = sysOpen(target_.c_str(), kOpenInPlace);
    if (to < 0) {
        *error = message::withSystemReason(message::kCannotWrite);
        return false;
    }
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kWriteBuffer]);
    bool ok = reserve(to, size);
    for (long long done = 0; ok && done < size;) {
        const std::size_t n = readFully(from.fd(), buffer.get(),
                                        static_cast<std::size_t>(std::min<long long>(kWriteBuffer, size - done)));
        ok = n > 0 && writeFully(to, buffer.get(), n);
        done += static_cast<long long>(n);
    }
    ok = ok && cutTo(to, size);
    if (!ok) *error = message::withSystemReason(message::kCannotWrite, errno ? errno : EIO);
    if (sysClose(to) != 0 && ok) {
        *error = message::withSystemReason(message::kCannotWrite);
        ok = false;
    }
    return ok;
}

void OutputFile::abandon() {
    temp_.remove();
    used_ = 0;
}

} // namespace sgitool
