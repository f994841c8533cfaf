// The module's version on Linux, where a shared object has no version
// resource: an ELF note (owner "sgifilter", type 1) whose text is the
// version, the description and the licence, each ended by a NUL, taken
// from CMakeLists.txt's project() as the Windows resource is. `readelf -n
// sgifilter.so` shows it, and a host reads it without loading the module.
// It is read-only data in a section of its own: nothing runs, nothing is
// kept.
#include <cstdint>

#include "sgi_version.h"

namespace {

#define SGI_VERSION_NOTE_TEXT SGI_VERSION "\000" SGI_DESCRIPTION "\000" SGI_LICENSE

struct VersionNote {
    std::uint32_t nameSize, textSize, type;
    char name[12];                                             // "sgifilter" and its NUL, padded to 4
    char text[(sizeof SGI_VERSION_NOTE_TEXT + 3) / 4 * 4];     // padded to 4
};
static_assert(sizeof(VersionNote) % 4 == 0, "notes are laid out in 4-byte words");

[[gnu::used, gnu::section(".note.sgifilter"), gnu::aligned(4)]] const VersionNote kVersionNote = {
    sizeof "sgifilter", sizeof SGI_VERSION_NOTE_TEXT, 1, "sgifilter", SGI_VERSION_NOTE_TEXT};

} // namespace
