/* A kernel written from include/sgi_host_kernel.h and docs/host-guide.md
 * alone, on the system's own calls rather than the C runtime's: Win32
 * handles (CreateFileA, ReadFile, WriteFile, SetFilePointer) on Windows,
 * file descriptors on POSIX. kernelcheck must pass it as it passes the
 * stand-in and the example kernel: a second reading of the same promises. */
#include <stdint.h>
#include <stdlib.h>

#include "sgi_host_kernel.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if defined(_WIN32)
/* A Win32 handle is a small multiple of 4 in a 32-bit process: the value
 * itself is the kernel's handle. */
static HANDLE systemHandle(int32_t handle) { return (HANDLE)(intptr_t)handle; }

int32_t SGI_CALL hostFileOpen(const char *name, int32_t flags, int32_t mode) {
    const int writing = (flags & HOST_O_RDWR) != 0;
    DWORD disposition = OPEN_EXISTING;
    HANDLE file;
    if (flags & HOST_O_CREAT) disposition = (flags & HOST_O_TRUNC) ? CREATE_ALWAYS : OPEN_ALWAYS;
    else if (flags & HOST_O_TRUNC) disposition = TRUNCATE_EXISTING;
    file = CreateFileA(name, GENERIC_READ | (writing ? GENERIC_WRITE : 0),
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, disposition,
                       (mode & HOST_S_IWRITE) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY, NULL);
    if (file == INVALID_HANDLE_VALUE) return -1;
    if ((intptr_t)file < 0 || (intptr_t)file > INT32_MAX) {
        CloseHandle(file);
        return -1;
    }
    return (int32_t)(intptr_t)file;
}

void SGI_CALL hostFileClose(int32_t handle) {
    if (handle >= 0) CloseHandle(systemHandle(handle));
}

int32_t SGI_CALL hostFileRead(int32_t handle, void *buffer, uint32_t count) {
    uint8_t *bytes = buffer;
    uint32_t done = 0;
    if (handle < 0 || count > INT32_MAX) return -1;
    while (done < count) {
        DWORD got = 0;
        if (!ReadFile(systemHandle(handle), bytes + done, count - done, &got, NULL)) return -1;
        if (got == 0) break; /* the end of the file */
        done += got;
    }
    return (int32_t)done;
}

int32_t SGI_CALL hostFileWrite(int32_t handle, const void *buffer, uint32_t count) {
    const uint8_t *bytes = buffer;
    uint32_t done = 0;
    if (handle < 0 || count > INT32_MAX) return -1;
    while (done < count) {
        DWORD put = 0;
        if (!WriteFile(systemHandle(handle), bytes + done, count - done, &put, NULL) || put == 0) return -1;
        done += put;
    }
    return (int32_t)done;
}

int32_t SGI_CALL hostFileSeek(int32_t handle, int32_t offset, int32_t origin) {
    LARGE_INTEGER distance, position;
    if (handle < 0 || (origin != HOST_SEEK_SET && origin != HOST_SEEK_CUR)) return -1;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(systemHandle(handle), distance, &position,
                          origin == HOST_SEEK_SET ? FILE_BEGIN : FILE_CURRENT))
        return -1;
    if (position.QuadPart < 0 || position.QuadPart > INT32_MAX) return -1;
    return (int32_t)position.QuadPart;
}
#else
int32_t SGI_CALL hostFileOpen(const char *name, int32_t flags, int32_t mode) {
    int posixFlags = (flags & HOST_O_RDWR) ? O_RDWR : O_RDONLY, fd;
    struct stat status;
    if (flags & HOST_O_CREAT) posixFlags |= O_CREAT;
    do
        fd = open(name, posixFlags | O_CLOEXEC, (mode & HOST_S_IWRITE) ? 0666 : 0444);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    /* Truncate only what holds something (see the guide on ext4). */
    if ((flags & HOST_O_TRUNC) && fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
        ftruncate(fd, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void SGI_CALL hostFileClose(int32_t handle) {
    if (handle >= 0) close(handle);
}

int32_t SGI_CALL hostFileRead(int32_t handle, void *buffer, uint32_t count) {
    uint8_t *bytes = buffer;
    uint32_t done = 0;
    if (handle < 0 || count > INT32_MAX) return -1;
    while (done < count) {
        const ssize_t got = read(handle, bytes + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += (uint32_t)got;
    }
    return (int32_t)done;
}

int32_t SGI_CALL hostFileWrite(int32_t handle, const void *buffer, uint32_t count) {
    const uint8_t *bytes = buffer;
    uint32_t done = 0;
    if (handle < 0 || count > INT32_MAX) return -1;
    while (done < count) {
        const ssize_t put = write(handle, bytes + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return -1;
        done += (uint32_t)put;
    }
    return (int32_t)done;
}

int32_t SGI_CALL hostFileSeek(int32_t handle, int32_t offset, int32_t origin) {
    off_t position;
    if (handle < 0 || (origin != HOST_SEEK_SET && origin != HOST_SEEK_CUR)) return -1;
    position = lseek(handle, (off_t)offset, origin == HOST_SEEK_SET ? SEEK_SET : SEEK_CUR);
    if (position < 0 || position > INT32_MAX) return -1;
    return (int32_t)position;
}
#endif

void *SGI_CALL hostMemAlloc(uint32_t size) { return malloc(size == 0 ? 1 : (size_t)size); }

void SGI_CALL hostMemFree(void *block) { free(block); }

/* 256 greys of blue, green, red and a zero byte, made once at compile time
 * so that every thread sees the same constant. */
#define GREY(i) (uint8_t)(i), (uint8_t)(i), (uint8_t)(i), 0
#define GREY4(i) GREY(i), GREY((i) + 1), GREY((i) + 2), GREY((i) + 3)
#define GREY16(i) GREY4(i), GREY4((i) + 4), GREY4((i) + 8), GREY4((i) + 12)
#define GREY64(i) GREY16(i), GREY16((i) + 16), GREY16((i) + 32), GREY16((i) + 48)
static const uint8_t greyRamp[256 * 4] = {GREY64(0), GREY64(64), GREY64(128), GREY64(192)};

void *SGI_CALL hostDefaultPalette(int32_t bitsPerPixel) {
    (void)bitsPerPixel;
    return (void *)greyRamp;
}
