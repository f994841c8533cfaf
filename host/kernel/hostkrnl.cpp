// The stand-in host kernel: file services on the C runtime's low-level I/O,
// memory on malloc, a grey palette, and the test instrumentation.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>
#include <mutex>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "sgi_host_kernel.h"
#include "host_test.h"
#include "open_shared.h"

namespace {

std::atomic<int32_t> liveBlocks{0};
std::atomic<int32_t> openHandles{0};
std::atomic<uint32_t> liveBytes{0};
std::atomic<uint32_t> peakBytes{0};
std::atomic<int32_t> calls[HOST_CALL_KINDS];
std::atomic<int32_t> failAt[HOST_CALL_KINDS];

// A seek armed to report a position of the test's choosing: its number
// among the seek calls, and the position.
std::atomic<int32_t> reportSeekAt{0};
std::atomic<int32_t> reportedPosition{0};

// The recorder of every service call, when a test has set one. The lock
// keeps the recorder and its context together, calls it one call at a
// time, and lets hostTestRecord() return only once no call is in it.
std::mutex recorderLock;
HostTestRecorder recorder = nullptr;
void *recorderContext = nullptr;
std::atomic<bool> recording{false};

// Tells the recorder, if any, of one call; passes the result through.
int32_t record(HostEvent event, int32_t arg1, int32_t arg2, int32_t result) {
    if (!recording.load()) return result;
    std::lock_guard<std::mutex> hold(recorderLock);
    if (recorder) recorder(recorderContext, event, arg1, arg2, result);
    return result;
}

// Counts a call of a kind; its number since the last reset.
int32_t countCall(HostCall kind) { return calls[kind].fetch_add(1) + 1; }

// Whether call number n is the one `armed` names, disarming it: of calls on
// several threads at once exactly that one fires, and only once.
bool fires(std::atomic<int32_t> &armed, int32_t n) {
    if (armed.load(std::memory_order_relaxed) != n) return false; // the usual case, without a locked write
    int32_t expected = n;
    return armed.compare_exchange_strong(expected, 0);
}

// Counts a call and tells whether it is the one armed to fail.
bool injectFault(HostCall kind) { return fires(failAt[kind], countCall(kind)); }

#ifdef _WIN32
// The flag and mode numbers are the Windows runtime's own. A file the
// module has open may still be deleted or renamed (open_shared.h).
int openFile(const char *name, int32_t flags, int32_t mode) { return host::openShared(name, flags, mode); }
int readFile(int fd, void *buffer, uint32_t count) { return _read(fd, buffer, count); }
int writeFile(int fd, const void *buffer, uint32_t count) { return _write(fd, buffer, count); }
long seekFile(int fd, long offset, int origin) { return _lseek(fd, offset, origin); }
bool closeFile(int fd) { return _close(fd) == 0; }
#else
int openFile(const char *name, int32_t flags, int32_t mode) {
    int posixFlags = 0;
    if (flags & 0x0001) posixFlags |= O_WRONLY;
    if (flags & HOST_O_RDWR) posixFlags |= O_RDWR;
    if (flags & 0x0008) posixFlags |= O_APPEND;
    if (flags & HOST_O_CREAT) posixFlags |= O_CREAT;
    if (flags & HOST_O_TRUNC) posixFlags |= O_TRUNC;
    if (flags & 0x0400) posixFlags |= O_EXCL;
    // HOST_O_BINARY means nothing here. A writable mode gives the usual
    // 0666 less umask; a read-only one 0444 less umask.
    mode_t posixMode = (mode & HOST_S_IWRITE) ? 0666 : 0444;
    // A file is cut to nothing only when it holds something: ext4 takes a
    // truncation to empty for a file being replaced in place and starts
    // writing the file out at its close, which for a file just created
    // (a save's temporary) costs the close a wait and the next write to it
    // more. The result is the same empty file.
    if ((posixFlags & O_TRUNC) == 0) return open(name, posixFlags | O_CLOEXEC, posixMode);
    const int fd = open(name, (posixFlags & ~O_TRUNC) | O_CLOEXEC, posixMode);
    if (fd < 0) return fd;
    struct stat st;
    if (fstat(fd, &st) == 0 && (!S_ISREG(st.st_mode) || st.st_size == 0)) return fd;
    if (ftruncate(fd, 0) == 0) return fd;
    const int reason = errno;
    close(fd);
    errno = reason;
    return -1;
}
int readFile(int fd, void *buffer, uint32_t count) {
    // A read may deliver less than asked before the end of the file; the
    // host's contract is "all or it failed", so keep reading.
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = read(fd, static_cast<char *>(buffer) + done, count - done);
        if (n < 0) return done ? static_cast<int>(done) : -1;
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    return static_cast<int>(done);
}
int writeFile(int fd, const void *buffer, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = write(fd, static_cast<const char *>(buffer) + done, count - done);
        if (n <= 0) return done ? static_cast<int>(done) : -1;
        done += static_cast<uint32_t>(n);
    }
    return static_cast<int>(done);
}
long seekFile(int fd, long offset, int origin) {
    off_t pos = lseek(fd, offset, origin);
    return pos > 0x7FFFFFFF ? -1 : static_cast<long>(pos);
}
bool closeFile(int fd) { return close(fd) == 0; }
#endif

// ---- Buffered handles ---------------------------------------------------------
//
// The module writes a run-length row at a time, asking the position before
// each with a seek of 0, and reads a row at a time at the offsets its tables
// give: thousands of small calls for one picture. A handle this kernel
// opened keeps its position itself, so that such a seek asks the system
// nothing, and gathers writes in a buffer that goes out when it is full,
// when the position moves elsewhere, before a read and at the close; reads
// of less than a window are served from a few windows of the file, each
// filled by one read ahead of (or, for rows read from the end of the file
// backwards, behind) the position asked for. The system's file position is
// followed exactly, so that it is only set when it is not where the next
// call needs it.
//
// A write held back that fails when it goes out is reported by the call
// that sends it (a write, a seek or a read: -1, with the system's errno);
// at the close, which returns nothing, by hostFileFlushError() on the
// thread that closed it (sgi_host_test.h). Handles the kernel did not open (or beyond the
// table) and handles opened to append go straight to the system, as before.
constexpr std::size_t kWriteBuffer = std::size_t{64} << 10;
constexpr std::size_t kWindowBytes = std::size_t{32} << 10;
constexpr int kWindows = 4;
constexpr int kTrackedHandles = 4096;
constexpr std::int64_t kLastPosition = 0x7FFFFFFF;

struct Window {
    std::int64_t at = 0;
    std::uint32_t length = 0;
    bool ended = false; // the fill stopped at the end of the file
    std::uint64_t used = 0;
    std::uint8_t *bytes = nullptr;
};

struct OpenFile {
    int fd = -1;
    bool writable = false;
    std::int64_t position = 0;   // where the caller stands
    std::int64_t systemAt = 0;   // where the system's position is; -1 unknown
    std::int64_t pendingAt = 0;  // where the held-back bytes go
    std::uint32_t pending = 0;
    std::uint8_t *writeBuffer = nullptr;
    Window windows[kWindows];
    std::uint8_t *windowBytes = nullptr;
    std::uint64_t uses = 0;
    std::int64_t lastMiss = -1;
};

// On malloc, as the rest of the kernel: a host may replace operator new.
OpenFile *newOpenFile() {
    void *block = std::malloc(sizeof(OpenFile));
    return block != nullptr ? ::new (block) OpenFile : nullptr;
}
void deleteOpenFile(OpenFile *f) {
    if (f == nullptr) return;
    std::free(f->writeBuffer);
    std::free(f->windowBytes);
    f->~OpenFile();
    std::free(f);
}

// A handle's entry is looked at without a lock by the one thread that uses
// the handle; it is set at the open and taken away at the close under
// openFilesLock, which orders the last use of a number that the system
// gives out again before its next open.
std::atomic<OpenFile *> openFiles[kTrackedHandles];
std::mutex openFilesLock;
thread_local int flushError = 0;

OpenFile *tracked(int32_t handle) {
    if (handle < 0 || handle >= kTrackedHandles) return nullptr;
    return openFiles[handle].load(std::memory_order_acquire);
}

// The system's position set to `at`, unless it is there already.
bool placeAt(OpenFile &f, std::int64_t at) {
    if (f.systemAt == at) return true;
    if (seekFile(f.fd, static_cast<long>(at), HOST_SEEK_SET) != static_cast<long>(at)) {
        f.systemAt = -1;
        return false;
    }
    f.systemAt = at;
    return true;
}

// The held-back bytes written where they go; false with errno set.
bool flush(OpenFile &f) {
    if (f.pending == 0) return true;
    const std::uint32_t count = f.pending;
    f.pending = 0;
    if (!placeAt(f, f.pendingAt)) return false;
    const int n = writeFile(f.fd, f.writeBuffer, count);
    if (n < 0) {
        f.systemAt = -1;
        return false;
    }
    f.systemAt = f.pendingAt + n;
    if (static_cast<std::uint32_t>(n) != count) {
        if (errno == 0) errno = EIO;
        return false;
    }
    return true;
}

// The end of a read or write that went straight to the system at the
// caller's position: `n` bytes moved, or -1.
int32_t movedBy(OpenFile &f, int n) {
    if (n < 0) {
        f.systemAt = -1;
        return n;
    }
    f.position += n;
    f.systemAt = f.position;
    return n;
}

int32_t readDirect(OpenFile &f, void *buffer, uint32_t count) {
    if (!placeAt(f, f.position)) return -1;
    return movedBy(f, readFile(f.fd, buffer, count));
}

void dropWindows(OpenFile &f) {
    for (Window &w : f.windows) w.length = 0, w.ended = false;
}

int32_t bufferedWrite(OpenFile &f, const void *buffer, uint32_t count) {
    dropWindows(f);
    if (!f.writable || f.writeBuffer == nullptr || count >= kWriteBuffer) {
        if (!flush(f) || !placeAt(f, f.position)) return -1;
        return movedBy(f, writeFile(f.fd, buffer, count));
    }
    if (f.pending != 0 && (f.pendingAt + f.pending != f.position || f.pending + count > kWriteBuffer) && !flush(f))
        return -1;
    if (f.pending == 0) f.pendingAt = f.position;
    std::memcpy(f.writeBuffer + f.pending, buffer, count);
    f.pending += count;
    f.position += count;
    return static_cast<int32_t>(count);
}

// The window to fill for a read of `count` bytes at `at`: the least used.
// Rows read from the end of the file backwards fill it behind the position.
int32_t fillWindow(OpenFile &f, Window &w, std::uint32_t count) {
    std::int64_t from = f.position;
    const bool backwards = f.lastMiss >= 0 && f.position < f.lastMiss;
    f.lastMiss = f.position;
    if (backwards) {
        const std::int64_t end = f.position + count;
        from = end > static_cast<std::int64_t>(kWindowBytes) ? end - static_cast<std::int64_t>(kWindowBytes) : 0;
    }
    w.length = 0;
    w.ended = false;
    if (!placeAt(f, from)) return -1;
    const int n = readFile(f.fd, w.bytes, static_cast<uint32_t>(kWindowBytes));
    if (n < 0) {
        f.systemAt = -1;
        return -1;
    }
    f.systemAt = from + n;
    w.at = from;
    w.length = static_cast<std::uint32_t>(n);
    w.ended = static_cast<std::size_t>(n) < kWindowBytes;
    return n;
}

int32_t bufferedRead(OpenFile &f, void *buffer, uint32_t count) {
    if (!flush(f)) return -1;
    if (count >= kWindowBytes || count == 0) return readDirect(f, buffer, count);
    if (f.windowBytes == nullptr) {
        f.windowBytes = static_cast<std::uint8_t *>(std::malloc(kWindowBytes * kWindows));
        if (f.windowBytes == nullptr) return readDirect(f, buffer, count);
        for (int k = 0; k < kWindows; ++k) f.windows[k].bytes = f.windowBytes + k * kWindowBytes;
    }
    // A window that holds the bytes, or that holds what there is of them
    // before the end of the file.
    Window *hit = nullptr;
    for (Window &w : f.windows) {
        if (w.length == 0 && !w.ended) continue;
        const std::int64_t end = w.at + w.length;
        if (f.position >= w.at && (f.position + count <= end || (w.ended && f.position <= end))) {
            hit = &w;
            break;
        }
    }
    if (hit == nullptr) {
        hit = &f.windows[0];
        for (Window &w : f.windows)
            if (w.used < hit->used) hit = &w;
        if (fillWindow(f, *hit, count) < 0) return -1;
        if (f.position < hit->at) return 0; // cannot be: the window starts at or before the position
    }
    hit->used = ++f.uses;
    const std::int64_t end = hit->at + hit->length;
    const std::uint32_t n =
        f.position + count <= end ? count : static_cast<std::uint32_t>(end > f.position ? end - f.position : 0);
    std::memcpy(buffer, hit->bytes + (f.position - hit->at), n);
    f.position += n;
    return static_cast<int32_t>(n);
}

int32_t bufferedSeek(OpenFile &f, int32_t offset, int32_t origin) {
    if (origin != HOST_SEEK_SET && origin != HOST_SEEK_CUR) {
        // From the end, or what the system makes of another origin.
        if (!flush(f)) return -1;
        const long at = seekFile(f.fd, offset, origin);
        if (at < 0) {
            f.systemAt = -1;
            return -1;
        }
        f.position = f.systemAt = at;
        return static_cast<int32_t>(at);
    }
    const std::int64_t to = (origin == HOST_SEEK_SET ? 0 : f.position) + std::int64_t{offset};
    if (to < 0 || to > kLastPosition) {
        errno = to < 0 ? EINVAL : EOVERFLOW;
        return -1;
    }
    if (to != f.position && f.pending != 0 && !flush(f)) return -1;
    f.position = to;
    return static_cast<int32_t>(to);
}

struct GreyPalette {
    uint8_t entries[256][4]; // blue, green, red, unused
    constexpr GreyPalette() : entries{} {
        for (int i = 0; i < 256; ++i)
            for (int k = 0; k < 3; ++k) entries[i][k] = static_cast<uint8_t>(i);
    }
};
constexpr GreyPalette greyPalette;

// Each block carries its size in front, so that the instrumentation can
// count bytes; 16 keeps the caller's part aligned for any type.
constexpr uint32_t blockHeader = 16;


int32_t openService(const char *name, int32_t flags, int32_t mode) {
    if (injectFault(HOST_CALL_OPEN) || name == nullptr || *name == '\0') return -1;
    int fd = openFile(name, flags, mode);
    if (fd < 0) return fd;
    ++openHandles;
    // Appending moves the position to the end at every write: such a
    // handle is left to the system.
    if (fd < kTrackedHandles && (flags & 0x0008) == 0) {
        OpenFile *f = newOpenFile();
        if (f != nullptr) {
            f->fd = fd;
            f->writable = (flags & (0x0001 | HOST_O_RDWR)) != 0;
            if (f->writable) f->writeBuffer = static_cast<std::uint8_t *>(std::malloc(kWriteBuffer));
            std::lock_guard<std::mutex> hold(openFilesLock);
            openFiles[fd].store(f, std::memory_order_release);
        }
    }
    return fd;
}

bool closeService(int32_t handle) {
    // Only a handle that really was open counts down: a second close of the
    // same handle must not hide a handle left open elsewhere.
    if (handle < 0) return false;
    if (handle < kTrackedHandles) {
        OpenFile *f = nullptr;
        {
            std::lock_guard<std::mutex> hold(openFilesLock);
            f = openFiles[handle].exchange(nullptr, std::memory_order_acq_rel);
        }
        // The number stays this handle's until the system closes it.
        if (f != nullptr && !flush(*f)) flushError = errno != 0 ? errno : EIO;
        deleteOpenFile(f);
    }
    if (!closeFile(handle)) return false;
    --openHandles;
    return true;
}

int32_t readService(int32_t handle, void *buffer, uint32_t count) {
    if (injectFault(HOST_CALL_READ)) {
        if (count == 0) return -1;
        --count;
    }
    if (OpenFile *f = tracked(handle)) return bufferedRead(*f, buffer, count);
    return readFile(handle, buffer, count);
}

int32_t writeService(int32_t handle, const void *buffer, uint32_t count) {
    if (injectFault(HOST_CALL_WRITE)) {
        if (count == 0) return -1;
        --count;
    }
    if (OpenFile *f = tracked(handle)) return bufferedWrite(*f, buffer, count);
    return writeFile(handle, buffer, count);
}

int32_t seekService(int32_t handle, int32_t offset, int32_t origin) {
    const int32_t n = countCall(HOST_CALL_SEEK);
    if (fires(failAt[HOST_CALL_SEEK], n)) return -1;
    if (fires(reportSeekAt, n)) return reportedPosition.load();
    if (OpenFile *f = tracked(handle)) return bufferedSeek(*f, offset, origin);
    return static_cast<int32_t>(seekFile(handle, offset, origin));
}

void *allocService(uint32_t size) {
    if (injectFault(HOST_CALL_ALLOC) || size > UINT32_MAX - blockHeader) return nullptr;
    auto *block = static_cast<uint8_t *>(std::malloc(size + blockHeader));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    ++liveBlocks;
    uint32_t now = liveBytes.fetch_add(size) + size;
    uint32_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return block + blockHeader;
}

// The block's size, 0 for none.
uint32_t freeService(void *block) {
    if (block == nullptr) return 0;
    uint8_t *start = static_cast<uint8_t *>(block) - blockHeader;
    uint32_t size;
    std::memcpy(&size, start, sizeof size);
    liveBytes -= size;
    --liveBlocks;
    std::free(start);
    return size;
}

} // namespace

extern "C" {

int32_t SGI_CALL hostFileOpen(const char *name, int32_t flags, int32_t mode) {
    return record(HOST_EVENT_OPEN, flags, mode, openService(name, flags, mode));
}

void SGI_CALL hostFileClose(int32_t handle) {
    record(HOST_EVENT_CLOSE, 0, 0, closeService(handle) ? 1 : 0);
}

int32_t SGI_CALL hostFileRead(int32_t handle, void *buffer, uint32_t count) {
    return record(HOST_EVENT_READ, static_cast<int32_t>(count), 0,
                  readService(handle, buffer, count));
}

int32_t SGI_CALL hostFileWrite(int32_t handle, const void *buffer, uint32_t count) {
    return record(HOST_EVENT_WRITE, static_cast<int32_t>(count), 0,
                  writeService(handle, buffer, count));
}

int32_t SGI_CALL hostFileSeek(int32_t handle, int32_t offset, int32_t origin) {
    return record(HOST_EVENT_SEEK, offset, origin, seekService(handle, offset, origin));
}

void *SGI_CALL hostMemAlloc(uint32_t size) {
    void *block = allocService(size);
    record(HOST_EVENT_ALLOC, static_cast<int32_t>(size), 0, block != nullptr ? 1 : 0);
    return block;
}

void SGI_CALL hostMemFree(void *block) {
    record(HOST_EVENT_FREE, static_cast<int32_t>(freeService(block)), 0, 0);
}

int32_t SGI_CALL hostFileFlushError(void) {
    const int32_t error = flushError;
    flushError = 0;
    return error;
}

void *SGI_CALL hostDefaultPalette(int32_t bitsPerPixel) {
    return bitsPerPixel == 8 ? const_cast<GreyPalette *>(&greyPalette) : nullptr;
}

void SGI_CALL hostTestReset(void) {
    for (int k = 0; k < HOST_CALL_KINDS; ++k) {
        calls[k] = 0;
        failAt[k] = 0;
    }
    reportSeekAt = 0;
    peakBytes = liveBytes.load();
}

int32_t SGI_CALL hostTestLiveBlocks(void) { return liveBlocks; }
int32_t SGI_CALL hostTestOpenHandles(void) { return openHandles; }
uint32_t SGI_CALL hostTestLiveBytes(void) { return liveBytes; }
uint32_t SGI_CALL hostTestPeakBytes(void) { return peakBytes; }
int32_t SGI_CALL hostTestCalls(HostCall kind) { return calls[kind]; }

void SGI_CALL hostTestFailNth(HostCall kind, int32_t n) {
    failAt[kind] = n == 0 ? 0 : calls[kind] + n;
}

void SGI_CALL hostTestReportSeekNth(int32_t n, int32_t position) {
    reportedPosition = position;
    reportSeekAt = n == 0 ? 0 : calls[HOST_CALL_SEEK] + n;
}

void SGI_CALL hostTestRecord(HostTestRecorder r, void *context) {
    std::lock_guard<std::mutex> hold(recorderLock);
    recorder = r;
    recorderContext = context;
    recording = r != nullptr;
}

} // extern "C"
