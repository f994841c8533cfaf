// Test instrumentation of the stand-in kernel: counters of live blocks and
// open handles, and fault injection. Tests and benchmarks use it; the module
// never does.
#ifndef HOST_TEST_H
#define HOST_TEST_H

#include <stdint.h>

#include "sgi_filter.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum HostCall {
    HOST_CALL_ALLOC = 0,
    HOST_CALL_OPEN = 1,
    HOST_CALL_READ = 2,
    HOST_CALL_WRITE = 3,
    HOST_CALL_SEEK = 4,
    HOST_CALL_KINDS = 5
} HostCall;

// Disarms every fault and zeroes the call counts and the peak; the live
// counts stay as they are.
void SGI_CALL hostTestReset(void);

int32_t SGI_CALL hostTestLiveBlocks(void);
int32_t SGI_CALL hostTestOpenHandles(void);
uint32_t SGI_CALL hostTestLiveBytes(void);
// The most bytes live at once since the last reset.
uint32_t SGI_CALL hostTestPeakBytes(void);

// Calls of a kind since the last reset.
int32_t SGI_CALL hostTestCalls(HostCall kind);

// Makes the nth call of a kind from now (1 = the next) fail: an allocation
// returns null, an open returns -1, a read or write moves one byte less than
// asked (-1 when asked for none), a seek returns -1. 0 disarms. Seeks are
// counted but only fail when armed. The fault fires once.
void SGI_CALL hostTestFailNth(HostCall kind, int32_t n);

// Makes the nth seek from now (1 = the next) stay where the file stands and
// return `position` instead, as a host whose files reach that far would.
// 0 disarms; it fires once.
void SGI_CALL hostTestReportSeekNth(int32_t n, int32_t position);

// What the recorder below is told, one event a kernel service call.
typedef enum HostEvent {
    HOST_EVENT_OPEN = 0,  // arg1 flags, arg2 mode; result the handle or -1
    HOST_EVENT_CLOSE = 1, // result 1 when the handle was open, else 0
    HOST_EVENT_READ = 2,  // arg1 bytes asked; result bytes read or -1
    HOST_EVENT_WRITE = 3, // arg1 bytes asked; result bytes written or -1
    HOST_EVENT_SEEK = 4,  // arg1 offset, arg2 origin; result the position or -1
    HOST_EVENT_ALLOC = 5, // arg1 bytes asked; result 1 for a block, 0 for null
    HOST_EVENT_FREE = 6   // arg1 the block's size (0 for a null pointer)
} HostEvent;

typedef void(SGI_CALL *HostTestRecorder)(void *context, HostEvent event, int32_t arg1,
                                         int32_t arg2, int32_t result);

// From now on every file and memory service tells `recorder` what it was
// asked and what it answered, after the call, in the order of the calls
// (faults injected above included). A null recorder stops the recording;
// once this returns, no call is in the recorder any more. Calls from
// several threads reach the recorder one at a time, under a lock: it must
// not call a kernel service itself.
void SGI_CALL hostTestRecord(HostTestRecorder recorder, void *context);

#ifdef __cplusplus
}
#endif

#endif
