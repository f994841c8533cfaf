/*
 * kernel.c - the eight kernel services that the SGI filter module imports,
 * in plain C over the C runtime's low-level file functions and malloc/free.
 *
 * Built as hostkrnl.dll (kernel.def exports the services at the ordinals
 * the module imports them by) or as libhostkrnl.so. The module needs
 * nothing else from a kernel: put this file's DLL beside it in place of
 * the stand-in and the module runs unchanged.
 *
 * What the module relies on (sgi_host_kernel.h):
 *   - open gives a handle >= 0 or a negative value;
 *   - read and write move all the bytes asked for, or report fewer;
 *   - seek returns the new position from the start, negative on failure,
 *     and a write past the end of a file extends it;
 *   - alloc gives a block of at least the size asked for, or null.
 */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L /* open's O_CLOEXEC, before any header */
#endif

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "sgi_host_kernel.h"

/* ---- Files ---------------------------------------------------------------- */

#if defined(_WIN32)

/* The flag and mode numbers are the Windows runtime's own. */
int32_t SGI_CALL hostFileOpen(const char *name, int32_t flags, int32_t mode) {
    if (name == NULL || *name == '\0') return -1;
    return _open(name, flags, mode);
}

void SGI_CALL hostFileClose(int32_t handle) {
    if (handle >= 0) _close(handle);
}

int32_t SGI_CALL hostFileRead(int32_t handle, void *buffer, uint32_t count) {
    if (count > INT32_MAX) return -1;
    return _read(handle, buffer, count);
}

int32_t SGI_CALL hostFileWrite(int32_t handle, const void *buffer, uint32_t count) {
    if (count > INT32_MAX) return -1;
    return _write(handle, buffer, count);
}

int32_t SGI_CALL hostFileSeek(int32_t handle, int32_t offset, int32_t origin) {
    return _lseek(handle, offset, origin);
}

#else

/* The module passes the Windows runtime's numbers; these are POSIX's. */
int32_t SGI_CALL hostFileOpen(const char *name, int32_t flags, int32_t mode) {
    int posixFlags = O_CLOEXEC;
    if (name == NULL || *name == '\0') return -1;
    if (flags & HOST_O_RDWR) posixFlags |= O_RDWR;
    if (flags & HOST_O_CREAT) posixFlags |= O_CREAT;
    if (flags & HOST_O_TRUNC) posixFlags |= O_TRUNC;
    /* HOST_O_BINARY means nothing here. A writable mode gives 0666 less the
       umask, as a new file usually has. */
    return open(name, posixFlags, (mode & HOST_S_IWRITE) ? 0666 : 0444);
}

void SGI_CALL hostFileClose(int32_t handle) {
    if (handle >= 0) close(handle);
}

/* read() and write() may move fewer bytes than asked before the end of a
   file; the module takes anything short as a failure, so go on until all
   of it is done or nothing more moves. */
int32_t SGI_CALL hostFileRead(int32_t handle, void *buffer, uint32_t count) {
    uint32_t done = 0;
    if (count > INT32_MAX) return -1;
    while (done < count) {
        ssize_t n = read(handle, (char *)buffer + done, count - done);
        if (n < 0) return done > 0 ? (int32_t)done : -1;
        if (n == 0) break;
        done += (uint32_t)n;
    }
    return (int32_t)done;
}

int32_t SGI_CALL hostFileWrite(int32_t handle, const void *buffer, uint32_t count) {
    uint32_t done = 0;
    if (count > INT32_MAX) return -1;
    while (done < count) {
        ssize_t n = write(handle, (const char *)buffer + done, count - done);
        if (n <= 0) return done > 0 ? (int32_t)done : -1;
        done += (uint32_t)n;
    }
    return (int32_t)done;
}

int32_t SGI_CALL hostFileSeek(int32_t handle, int32_t offset, int32_t origin) {
    off_t position;
    if (origin != HOST_SEEK_SET && origin != HOST_SEEK_CUR) return -1;
    position = lseek(handle, offset, origin == HOST_SEEK_SET ? SEEK_SET : SEEK_CUR);
    return position < 0 || position > INT32_MAX ? -1 : (int32_t)position;
}

#endif

/* ---- Memory --------------------------------------------------------------- */

void *SGI_CALL hostMemAlloc(uint32_t size) {
    /* malloc(0) may give null, which the module would take for "out of
       memory": an empty row still gets a block. */
    return malloc(size > 0 ? size : 1);
}

void SGI_CALL hostMemFree(void *block) { free(block); }

/* ---- The default palette -------------------------------------------------- */

/* 256 grey entries of blue, green, red and an unused byte: what a
   one-channel SGI picture holds. */
#define GREY(v) {v, v, v, 0}
#define GREY4(v) GREY(v), GREY(v + 1), GREY(v + 2), GREY(v + 3)
#define GREY16(v) GREY4(v), GREY4(v + 4), GREY4(v + 8), GREY4(v + 12)
#define GREY64(v) GREY16(v), GREY16(v + 16), GREY16(v + 32), GREY16(v + 48)
static const uint8_t greyPalette[256][4] = {GREY64(0), GREY64(64), GREY64(128), GREY64(192)};

void *SGI_CALL hostDefaultPalette(int32_t bitsPerPixel) {
    /* The module only stores what it gets; the pointer is the host's. */
    return bitsPerPixel == 8 ? (void *)greyPalette : NULL;
}
