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
 *   BROKEN_SEEK_RETURNS_OLD    hostFileSeek moves, but answers the position
 *                              it had before
 *   BROKEN_SHARED_WRITE_BUFFER every handle's writes go through one buffer
 *                              of the kernel's, without a lock
 *   BROKEN_SHARED_READ_BUFFER  every handle's reads come through one buffer
 *                              of the kernel's, without a lock
 *   BROKEN_SHORT_READS         hostFileRead makes one system read of at
 *                              most 4000 bytes and answers what it brought
 *   BROKEN_BUFFERED_SHORT_READS hostFileRead serves reads from a 4 KiB
 *                              buffer a handle and answers only what the
 *                              buffer holds
 *   BROKEN_ALLOC_CRASHES       hostMemAlloc writes through the null that
 *                              malloc gives for a size it cannot hold
 *   BROKEN_READ_NONE_HANGS     hostFileRead of 0 bytes never returns
 *
 * Each is a mistake a kernel written from scratch can make; each must fail
 * the checks that concern it and no other.
 */
#define hostFileOpen exampleFileOpen
#define hostFileClose exampleFileClose
#define hostFileRead exampleFileRead
#define hostFileSeek exampleFileSeek
#define hostFileWrite exampleFileWrite
#define hostMemAlloc exampleMemAlloc
#include "kernel.c"
#undef hostFileOpen
#undef hostFileClose
#undef hostFileRead
#undef hostFileSeek
#undef hostFileWrite
#undef hostMemAlloc

#include <stdio.h>  /* SEEK_END */
#include <string.h> /* memcpy */
#if defined(_WIN32)
#include <windows.h> /* Sleep */
#endif

int32_t SGI_CALL hostFileOpen(const char *name, int32_t flags, int32_t mode);
void SGI_CALL hostFileClose(int32_t handle);
int32_t SGI_CALL hostFileRead(int32_t handle, void *buffer, uint32_t count);
int32_t SGI_CALL hostFileSeek(int32_t handle, int32_t offset, int32_t origin);
int32_t SGI_CALL hostFileWrite(int32_t handle, const void *buffer, uint32_t count);
void *SGI_CALL hostMemAlloc(uint32_t size);

#if defined(BROKEN_SHARED_WRITE_BUFFER) || defined(BROKEN_SHARED_READ_BUFFER)
/* The one buffer every handle's writes or reads go through. */
static uint8_t bounce[65536];
#endif
#if defined(BROKEN_BUFFERED_SHORT_READS)
#define BUFFERING 1
#else
#define BUFFERING 0
#endif

/* The read buffer of each handle, and the position the kernel keeps. */
enum { BUFFERED_HANDLES = 4096, BUFFER_SIZE = 4096 };
static struct Buffered {
    int32_t position, start, held;
    uint8_t bytes[BUFFER_SIZE];
} buffered[BUFFERED_HANDLES];

static struct Buffered *bufferOf(int32_t handle) {
    return BUFFERING && handle >= 0 && handle < BUFFERED_HANDLES ? &buffered[handle] : NULL;
}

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
    {
        const int32_t handle = exampleFileOpen(name, flags, mode);
        struct Buffered *b = bufferOf(handle);
        if (b != NULL) b->position = b->start = b->held = 0;
        return handle;
    }
}

void SGI_CALL hostFileClose(int32_t handle) {
    struct Buffered *b = bufferOf(handle);
    if (b != NULL) b->held = 0;
    exampleFileClose(handle);
}

int32_t SGI_CALL hostFileRead(int32_t handle, void *buffer, uint32_t count) {
#if defined(BROKEN_READ_FULL_COUNT)
    const int32_t n = exampleFileRead(handle, buffer, count);
    if (n >= 0 && (uint32_t)n < count) return (int32_t)count;
    return n;
#elif defined(BROKEN_SHARED_READ_BUFFER)
    uint32_t done = 0;
    while (done < count) {
        const uint32_t piece = count - done < sizeof bounce ? count - done : (uint32_t)sizeof bounce;
        const int32_t n = exampleFileRead(handle, bounce, piece);
        if (n < 0) return done > 0 ? (int32_t)done : n;
        memcpy((uint8_t *)buffer + done, bounce, (size_t)n);
        done += (uint32_t)n;
        if ((uint32_t)n < piece) break;
    }
    return (int32_t)done;
#elif defined(BROKEN_SHORT_READS)
#if defined(_WIN32)
    return _read(handle, buffer, count < 4000 ? count : 4000);
#else
    return (int32_t)read(handle, buffer, count < 4000 ? count : 4000);
#endif
#elif defined(BROKEN_BUFFERED_SHORT_READS)
    struct Buffered *b = bufferOf(handle);
    int32_t n;
    if (b == NULL) return exampleFileRead(handle, buffer, count);
    if (count == 0) return 0;
    if (b->position < b->start || b->position >= b->start + b->held) {
        if (exampleFileSeek(handle, b->position, HOST_SEEK_SET) < 0) return -1;
        b->held = exampleFileRead(handle, b->bytes, BUFFER_SIZE);
        b->start = b->position;
        if (b->held <= 0) {
            n = b->held;
            b->held = 0;
            return n;
        }
    }
    /* What the buffer holds from the position on, and no more. */
    n = b->start + b->held - b->position;
    if ((uint32_t)n > count) n = (int32_t)count;
    memcpy(buffer, b->bytes + (b->position - b->start), (size_t)n);
    b->position += n;
    return n;
#elif defined(BROKEN_READ_NONE_HANGS)
    if (count == 0)
        for (;;) {
#if defined(_WIN32)
            Sleep(1000);
#else
            sleep(1);
#endif
        }
    return exampleFileRead(handle, buffer, count);
#else
    return exampleFileRead(handle, buffer, count);
#endif
}

int32_t SGI_CALL hostFileWrite(int32_t handle, const void *buffer, uint32_t count) {
#if defined(BROKEN_SHARED_WRITE_BUFFER)
    uint32_t done = 0;
    while (done < count) {
        const uint32_t piece = count - done < sizeof bounce ? count - done : (uint32_t)sizeof bounce;
        int32_t n;
        memcpy(bounce, (const uint8_t *)buffer + done, piece);
        n = exampleFileWrite(handle, bounce, piece);
        if (n < 0) return done > 0 ? (int32_t)done : n;
        done += (uint32_t)n;
        if ((uint32_t)n < piece) break;
    }
    return (int32_t)done;
#else
    struct Buffered *b = bufferOf(handle);
    int32_t n;
    if (b != NULL && exampleFileSeek(handle, b->position, HOST_SEEK_SET) < 0) return -1;
    n = exampleFileWrite(handle, buffer, count);
    if (b != NULL) {
        if (n > 0) b->position += n;
        b->held = 0;
    }
    return n;
#endif
}

void *SGI_CALL hostMemAlloc(uint32_t size) {
    void *block = exampleMemAlloc(size);
#if defined(BROKEN_ALLOC_CRASHES)
    /* Marks the block as its own, without looking at what malloc gave. */
    *(volatile uint8_t *)block = 0xAB;
#endif
    return block;
}

int32_t SGI_CALL hostFileSeek(int32_t handle, int32_t offset, int32_t origin) {
    struct Buffered *b = bufferOf(handle);
    const int32_t before = exampleFileSeek(handle, 0, HOST_SEEK_CUR);
    (void)before;
    const int32_t position = b != NULL ? exampleFileSeek(handle, origin == HOST_SEEK_SET ? offset : b->position + offset,
                                                         HOST_SEEK_SET)
                                       : exampleFileSeek(handle, offset, origin);
    if (b != NULL && position >= 0) b->position = position;
#if defined(BROKEN_SEEK_RETURNS_OLD)
    return position < 0 ? position : before;
#elif defined(BROKEN_SEEK_RETURNS_ZERO)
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
