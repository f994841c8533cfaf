// The stand-in host kernel: file services on the C runtime's low-level I/O,
// memory on malloc, a grey palette, and the test instrumentation.
#include <atomic>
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
    return open(name, posixFlags | O_CLOEXEC, posixMode);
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
    if (fd >= 0) ++openHandles;
    return fd;
}

bool closeService(int32_t handle) {
    // Only a handle that really was open counts down: a second close of the
    // same handle must not hide a handle left open elsewhere.
    if (handle < 0 || !closeFile(handle)) return false;
    --openHandles;
    return true;
}

int32_t readService(int32_t handle, void *buffer, uint32_t count) {
    if (injectFault(HOST_CALL_READ)) {
        if (count == 0) return -1;
        --count;
    }
    return readFile(handle, buffer, count);
}

int32_t writeService(int32_t handle, const void *buffer, uint32_t count) {
    if (injectFault(HOST_CALL_WRITE)) {
        if (count == 0) return -1;
        --count;
    }
    return writeFile(handle, buffer, count);
}

int32_t seekService(int32_t handle, int32_t offset, int32_t origin) {
    const int32_t n = countCall(HOST_CALL_SEEK);
    if (fires(failAt[HOST_CALL_SEEK], n)) return -1;
    if (fires(reportSeekAt, n)) return reportedPosition.load();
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
