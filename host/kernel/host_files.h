// What the stand-in kernel tells its own host about the files it buffers
// (hostkrnl.cpp): the module never calls this, and another kernel need not
// have it.
#ifndef HOST_FILES_H
#define HOST_FILES_H

#include <stdint.h>

#include "sgi_filter.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The system's error number for the bytes that a hostFileClose() on this
 * thread could not write (the kernel holds small writes back and writes
 * them at the close at the latest), or 0; asking clears it. A host that
 * saves through the module asks after fltSave: a save whose last bytes
 * never reached the file has failed, whatever fltSave returned. */
int32_t SGI_CALL hostFileFlushError(void);

#ifdef __cplusplus
}
#endif

#endif
