/* The host kernel services the module calls, imported by ordinal on
 * Windows (numbers on the right) and by name elsewhere. Every argument and
 * result is a 32-bit value. */
#ifndef SGI_HOST_KERNEL_H
#define SGI_HOST_KERNEL_H

#include <stdint.h>

#include "sgi_filter.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Open flags and permission modes, numbered as the Windows C runtime
 * numbers them on every platform: a kernel elsewhere translates them
 * (HOST_O_BINARY means nothing on POSIX; HOST_S_IWRITE is a writable file,
 * 0666 before the umask, and HOST_S_IREAD a read-only one, 0444). */
enum {
    HOST_O_RDWR = 0x0002,
    HOST_O_CREAT = 0x0100,
    HOST_O_TRUNC = 0x0200,
    HOST_O_BINARY = 0x8000,
    HOST_S_IWRITE = 0x0080,
    HOST_S_IREAD = 0x0100
};

enum { HOST_SEEK_SET = 0, HOST_SEEK_CUR = 1 };

/* A handle >= 0, or a negative value on failure. */
int32_t SGI_CALL hostFileOpen(const char *name, int32_t flags, int32_t mode); /* 189 */
void SGI_CALL hostFileClose(int32_t handle);                                   /* 188 */
/* The number of bytes read or written; anything short of count is a failure. */
int32_t SGI_CALL hostFileRead(int32_t handle, void *buffer, uint32_t count);        /* 190 */
int32_t SGI_CALL hostFileWrite(int32_t handle, const void *buffer, uint32_t count); /* 192 */
/* The new position from the start of the file, or negative on failure. */
int32_t SGI_CALL hostFileSeek(int32_t handle, int32_t offset, int32_t origin); /* 191 */
void *SGI_CALL hostMemAlloc(uint32_t size);                                    /* 282 */
void SGI_CALL hostMemFree(void *block);                                        /* 283 */
void *SGI_CALL hostDefaultPalette(int32_t bitsPerPixel);                       /* 162 */

#ifdef __cplusplus
}
#endif

#endif
