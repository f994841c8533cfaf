#include "files/output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "open_shared.h"
#else
#include <unistd.h>
#endif

#include "common/messages.h"
#include "files/input_file.h"
#include "files/names.h"

namespace sgitool {

namespace {

constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;

// What reserve() found: room, no way to ask for it, or no room (errno set).
enum class Reserved { Yes, Unable, Failed };

// Copies `size` bytes of `from` to `to`, each from where it stands; false
// with errno set.
bool copyBytes(int from, int to, long long size) {
    errno = 0; // a short read sets none
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kWriteBuffer]);
    for (long long done = 0; done < size;) {
        const std::size_t n =
            readFully(from, buffer.get(), static_cast<std::size_t>(std::min<long long>(kWriteBuffer, size - done)));
        if (n == 0 || !writeFully(to, buffer.get(), n)) return false;
        done += static_cast<long long>(n);
    }
    return true;
}

#ifdef _WIN32
bool writable(const std::string &path, const struct stat &) { return mayWrite(path); }
// Room for `size` bytes, as on Linux below: the allocation grows, the end
// of the file stays (an allocation below it would cut the file).
Reserved reserve(int fd, long long size) {
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    LARGE_INTEGER now;
    if (!GetFileSizeEx(file, &now)) {
        errno = host::errnoOf(GetLastError());
        return Reserved::Failed;
    }
    FILE_ALLOCATION_INFO room{};
    room.AllocationSize.QuadPart = std::max<long long>(size, now.QuadPart);
    if (SetFileInformationByHandle(file, FileAllocationInfo, &room, sizeof room)) return Reserved::Yes;
    const DWORD reason = GetLastError();
    // Wine, for one, has no allocation to set (ERROR_CALL_NOT_IMPLEMENTED).
    if (reason == ERROR_CALL_NOT_IMPLEMENTED || reason == ERROR_INVALID_FUNCTION || reason == ERROR_NOT_SUPPORTED ||
        reason == ERROR_INVALID_PARAMETER)
        return Reserved::Unable;
    errno = host::errnoOf(reason);
    return Reserved::Failed;
}
bool cutTo(int fd, long long size) { return _chsize_s(fd, size) == 0; }
// Links are not followed on Windows: the name is the file.
bool resolveLinks(const std::string &path, std::string *target, std::string *) {
    *target = path;
    return true;
}
void keepAttributes(const std::string &name, const OutputFile::Existing &old) { changeMode(name, old.mode); }
int standardOutput() {
    _setmode(1, _O_BINARY);
    return 1;
}
#else
// By the mode as well as by what this process may do: root may write any
// file, but one that no one may write is read-only for root too.
bool writable(const std::string &path, const struct stat &st) {
    return (st.st_mode & 0222) != 0 && mayWrite(path);
}
// Room for `size` bytes, without changing the file's size or content: a
// full disk fails here, before OUT is touched. A file system that cannot
// reserve room says so.
Reserved reserve(int fd, long long size) {
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return Reserved::Yes;
    return errno == EOPNOTSUPP || errno == ENOSYS ? Reserved::Unable : Reserved::Failed;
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
    changeMode(name, old.mode);
}
int standardOutput() { return 1; }
#endif

} // namespace

// ---- OutputFile -----------------------------------------------------------

bool OutputFile::create(const std::string &path, const Options &options, std::string *error) {
    abandon();
    errno_ = 0;
    used_ = 0;
    if (path == "-" || isStreamDevice(path)) return openStream(path, options, error);
    std::string target;
    if (!resolveLinks(path, &target, error)) return false;
    replaced_ = Existing{};
    struct stat st;
    if (statName(target, &st) == 0) {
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
    const std::size_t slash = target.find_last_of(kPathSeparators);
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
    return true;
}

// Standard output or a device, written where it is: straight, or from a
// complete copy in TMPDIR for a writer that reopens the file.
bool OutputFile::openStream(const std::string &path, const Options &options, std::string *error) {
    toStdout_ = path == "-";
    stream_ = toStdout_ ? standardOutput() : openForWritingInPlace(path);
    if (stream_ < 0) {
        *error = message::withSystemReason(message::kCannotWrite);
        return false;
    }
    if (options.reopened && !temp_.create(tempFolder())) {
        *error = message::withSystemReason(message::kCannotCreate);
        closeStream();
        return false;
    }
    return true;
}

bool OutputFile::flush() {
    if (used_ == 0) return true;
    bool ok = writeFully(sink(), buffer_.get(), used_);
    used_ = 0;
    if (!ok && errno_ == 0) errno_ = errno ? errno : EIO;
    return ok;
}

bool OutputFile::write(const void *data, std::size_t size) {
    if (sink() < 0 || errno_ != 0) return false;
    const std::uint8_t *bytes = static_cast<const std::uint8_t *>(data);
    if (!buffer_) buffer_.reset(new std::uint8_t[kWriteBuffer]);
    if (used_ + size > kWriteBuffer && !flush()) return false;
    if (size >= kWriteBuffer) {
        if (writeFully(sink(), bytes, size)) return true;
        errno_ = errno ? errno : EIO;
        return false;
    }
    std::memcpy(buffer_.get() + used_, bytes, size);
    used_ += size;
    return true;
}

bool OutputFile::commit(std::string *error) {
    if (stream_ >= 0) return commitStream(error);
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
    // us, its owner and group; a new one has what the umask gives.
    if (replaced_.exists)
        keepAttributes(temp_.name(), replaced_);
    else
        temp_.takeMadeMode();
    if (!temp_.placeAs(target_)) {
        *error = message::withSystemReason(message::kCannotPlace);
        abandon();
        return false;
    }
    return true;
}

// OUT gets the complete temporary file's bytes, written over its own: room
// for them is asked for first, and OUT is cut to their size last. Where no
// room can be reserved, a full disk could stop the copy halfway: OUT is
// left as it is. Once its first byte changes, an interrupt waits for the
// copy to end, so that OUT holds either the old bytes or all the new ones.
bool OutputFile::copyInPlace(std::string *error) {
    InputFile from(temp_.name());
    std::string reason;
    const long long size = from.openedSize(&reason);
    const int to = size < 0 ? -1 : openForWritingInPlace(target_);
    if (to < 0) {
        *error = message::withSystemReason(message::kCannotWrite);
        return false;
    }
    bool ok = false;
    switch (reserve(to, size)) {
    case Reserved::Unable: *error = message::kCannotReserve; break;
    case Reserved::Failed: *error = message::withSystemReason(message::kCannotWrite); break;
    case Reserved::Yes: {
        InterruptHold whole;
        ok = copyBytes(from.fd(), to, size) && cutTo(to, size);
        if (!ok) *error = message::withSystemReason(message::kCannotWrite, errno ? errno : EIO);
        if (closeDescriptor(to) != 0 && ok) {
            *error = message::withSystemReason(message::kCannotWrite);
            ok = false;
        }
        return ok;
    }
    }
    closeDescriptor(to);
    return false;
}

bool OutputFile::commitStream(std::string *error) {
    bool ok = errno_ == 0 && flush();
    if (ok && temp_.exists()) {
        // What the writer left in the temporary file, from its start.
        ok = temp_.close();
        InputFile from(temp_.name());
        std::string reason;
        const long long size = ok ? from.openedSize(&reason) : -1;
        ok = size >= 0 && copyBytes(from.fd(), stream_, size);
        if (!ok) errno_ = errno ? errno : EIO;
    }
    if (!ok) *error = message::withSystemReason(toStdout_ ? message::kStdoutWrite : message::kCannotWrite, errno_);
    abandon();
    return ok;
}

void OutputFile::closeStream() {
    if (stream_ >= 0 && !toStdout_) closeDescriptor(stream_);
    stream_ = -1;
}

void OutputFile::abandon() {
    temp_.remove();
    closeStream();
    used_ = 0;
}

} // namespace sgitool
