/*
 * sgi_host_test.h - the test services of the stand-in kernel (hostkrnl.dll,
 * libhostkrnl.so): counters of what is live and fault injection, so that a
 * host can be run with the Nth allocation, open, read, write or seek made
 * to fail and checked to leave no block allocated and no file open.
 *
 * They are exported by the stand-in kernel only, by name and at the
 * ordinals on the right; the module never calls them, and a kernel of your
 * own need not have them. Link a test build of your host against the
 * stand-in kernel to use them. Every call is safe from any thread; an armed
 * fault fires on exactly one call, whichever thread makes it.
 *
 * A sketch (docs/host-guide.md, "Testing your host under fault injection"):
 *
 *   for (n = 1; ; ++n) {
 *       hostTestReset();
 *       hostTestFailNth(HOST_CALL_ALLOC, n);   // the nth allocation from now
 *       status = yourLoad(...);
 *       assert(hostTestLiveBlocks() == 0 && hostTestOpenHandles() == 0);
 *       if (hostTestCalls(HOST_CALL_ALLOC) < n) break;   // it never fired
 *   }
 */
#ifndef SGI_HOST_TEST_H
#define SGI_HOST_TEST_H

#include <stdint.h>

#include "sgi_filter.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The kinds of call that are counted and can be made to fail. */
typedef enum HostCall {
    HOST_CALL_ALLOC = 0, /* hostMemAlloc */
    HOST_CALL_OPEN = 1,  /* hostFileOpen */
    HOST_CALL_READ = 2,  /* hostFileRead */
    HOST_CALL_WRITE = 3, /* hostFileWrite */
    HOST_CALL_SEEK = 4,  /* hostFileSeek */
    HOST_CALL_KINDS = 5
} HostCall;

/* Disarms every fault, zeroes the call counts and brings the peak down to
 * the bytes live now; the live counts stay as they are (they count what is
 * live, not what happened). */
void SGI_CALL hostTestReset(void); /* 1000 */

/* Blocks from hostMemAlloc not yet given to hostMemFree, by whoever took
 * them: the module and the host alike. */
int32_t SGI_CALL hostTestLiveBlocks(void); /* 1001 */
/* Handles from hostFileOpen not yet closed. A second close of a handle
 * does not count it down again. */
int32_t SGI_CALL hostTestOpenHandles(void); /* 1002 */
/* The bytes of the live blocks. */
uint32_t SGI_CALL hostTestLiveBytes(void); /* 1003 */
/* The most bytes live at once since the last reset. */
uint32_t SGI_CALL hostTestPeakBytes(void); /* 1004 */

/* Calls of a kind since the last reset, the failed ones included. */
int32_t SGI_CALL hostTestCalls(HostCall kind); /* 1005 */

/* Makes the nth call of a kind from now (1 = the next) fail: an allocation
 * returns null, an open returns -1, a read or write moves one byte less
 * than asked (-1 when asked for none), a seek returns -1 without moving.
 * 0 disarms. The fault fires once; one fault a kind is armed at a time. */
void SGI_CALL hostTestFailNth(HostCall kind, int32_t n); /* 1006 */

/* Makes the nth seek from now (1 = the next) stay where the file stands
 * and return `position` instead, as a kernel whose files reach that far
 * would. 0 disarms; it fires once. */
void SGI_CALL hostTestReportSeekNth(int32_t n, int32_t position); /* 1007 */

/* What the recorder below is told, one event a kernel service call. */
typedef enum HostEvent {
    HOST_EVENT_OPEN = 0,  /* arg1 flags, arg2 mode; result the handle or -1 */
    HOST_EVENT_CLOSE = 1, /* result 1 when the handle was open, else 0 */
    HOST_EVENT_READ = 2,  /* arg1 bytes asked; result bytes read or -1 */
    HOST_EVENT_WRITE = 3, /* arg1 bytes asked; result bytes written or -1 */
    HOST_EVENT_SEEK = 4,  /* arg1 offset, arg2 origin; result the position or -1 */
    HOST_EVENT_ALLOC = 5, /* arg1 bytes asked; result 1 for a block, 0 for null */
    HOST_EVENT_FREE = 6   /* arg1 the block's size (0 for a null pointer) */
} HostEvent;

typedef void(SGI_CALL *HostTestRecorder)(void *context, HostEvent event, int32_t arg1, int32_t arg2,
                                         int32_t result);

/* From now on every file and memory service tells `recorder` what it was
 * asked and what it answered, after the call, in the order of the calls
 * (faults injected above included). A null recorder stops the recording;
 * once this returns, no call is in the recorder any more. Calls from
 * several threads reach the recorder one at a time, under a lock: it must
 * not call a kernel service itself. */
void SGI_CALL hostTestRecord(HostTestRecorder recorder, void *context); /* 1008 */

/* Not a test service, but the stand-in kernel's own as well: it keeps the
 * position of each file it opened, holds small writes back (up to 64 KiB,
 * written when the position moves elsewhere, before a read and at the
 * close) and reads rows from windows of the file read ahead. A write held
 * back that fails when it goes out fails the call that sends it (a write,
 * seek or read answers -1, errno set); one that goes out at
 * hostFileClose(), which answers nothing, is kept for this: the system's
 * error number for the bytes that the last such close on this thread could
 * not write, or 0; asking clears it. A host that saves through the module
 * asks after fltSave: a save whose last bytes never reached the file has
 * failed, whatever fltSave answered. */
int32_t SGI_CALL hostFileFlushError(void); /* 1009 */

#ifdef __cplusplus
}
#endif

#endif /* SGI_HOST_TEST_H */
