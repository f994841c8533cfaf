/*
 * broken_kernel.c - the example kernel (examples/kernel.c) with one
 * deliberate fault, for kernelcheck's tests; the fault is chosen when the
 * file is compiled:
 *
 *   BROKEN_SEEK_RETURNS_ZERO   hostFileSeek moves, but always answers 0
 *   BROKEN_CREATE_KEEPS_FILE   hostFileOpen ignores the truncate flag
 *   BROKEN_READ_FULL_COUNT     hostFileRead answers the count asked for
 *                              even when the file ends before it
 *   BROKEN_SEEK_CLAMPED        hostFileSeek stops at the end of the file
 *   BROKEN_MODE_AS_POSIX       hostFileOpen hands the mode to open() as it
 *                              comes (POSIX only: on Windows the numbers
 *                              are the runtime's own)
 *
 * Each is a mistake a kernel written from scratch can make; each must fail
 * the checks that concern it and no other.
 */
#define hostFileOpen exampleFileOpen
#define hostFileRead exampleFileRead
#define hostFileSeek exampleFileSeek
#include "kernel.c"
#undef hostFileOpen
#undef hostFileRead
#undef hostFileSeek

#include <stdio.h> /* SEEK_END */

int32_t SGI_CALL hostFileOpen(const char *name, int32_t flags, int32_t mode);
int32_t SGI_CALL hostFileRead(int32_t handle, void *buffer, uint32_t count);
int32_t SGI_CALL hostFileSeek(int32_t handle, int32_t offset, int32_t origin);

int32_t SGI_CALL hostFileOpen(const char *name, int32_t flags, int32_t mode) {
#if defined(BROKEN_CREATE_KEEPS_FILE)
    flags &= ~HOST_O_TRUNC;
#elif defined(BROKEN_MODE_AS_POSIX) && !defined(_WIN32)
    {
        /* The example kernel's open with the flags translated but not the
           mode: 0x0080 becomes 0200. */
        int posixFlags = O_CLOEXEC;
        if (flags & HOST_O_RDWR) posixFlags |= O_RDWR;
        if (flags & HOST_O_CREAT) posixFlags |= O_CREAT;
        if (flags & HOST_O_TRUNC) posixFlags |= O_TRUNC;
        return open(name, posixFlags, (mode_t)mode);
    }
#endif
    return exampleFileOpen(name, flags, mode);
}

int32_t SGI_CALL hostFileRead(int32_t handle, void *buffer, uint32_t count) {
    const int32_t n = exampleFileRead(handle, buffer, count);
#if defined(BROKEN_READ_FULL_COUNT)
    if (n >= 0 && (uint32_t)n < count) return (int32_t)count;
#endif
    return n;
}

int32_t SGI_CALL hostFileSeek(int32_t handle, int32_t offset, int32_t origin) {
    const int32_t position = exampleFileSeek(handle, offset, origin);
#if defined(BROKEN_SEEK_RETURNS_ZERO)
    return position < 0 ? position : 0;
#elif defined(BROKEN_SEEK_CLAMPED)
    {
        /* A seek past the end stays at the end. */
#if defined(_WIN32)
        const long end = _lseek(handle, 0, SEEK_END);
        if (position < 0 || position > end) return position < 0 ? position : (int32_t)end;
        return (int32_t)_lseek(handle, position, SEEK_SET);
#else
        const off_t end = lseek(handle, 0, SEEK_END);
        if (position < 0 || position > end) return position < 0 ? position : (int32_t)end;
        return (int32_t)lseek(handle, position, SEEK_SET);
#endif
    }
#else
    return position;
#endif
}
