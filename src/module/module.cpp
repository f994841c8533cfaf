// The module's exports: the platform's module entry point and the three
// filter entry points.
#include "filter.h"
#include "sgi_filter.h"

#ifdef _WIN32
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE; // nothing to set up or tear down: the module has no state
}
#else
// The same entry point on Linux, so that a host drives both alike.
extern "C" int DllMain(void *, unsigned long, void *) { return 1; }
#endif

extern "C" {

int32_t SGI_CALL fltInfo(FilterInfoArgs *args) { return sgi::probe(args); }
int32_t SGI_CALL fltLoad(FilterLoadArgs *args) { return sgi::load(args); }
int32_t SGI_CALL fltSave(FilterSaveArgs *args) { return sgi::save(args); }

} // extern "C"
