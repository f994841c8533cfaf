// Probes and loads arbitrary bytes as a host does: the input becomes a file
// (memory-backed), fltInfo reads it on a handle of the host's, the
// descriptor is prepared from the answer and fltLoad reads the file by name,
// row by row, through the stand-in kernel.
//
// Besides the sanitizers' own checks it traps when
//   - a status is not one the entry point may return;
//   - a host block or file handle is still live after a call;
//   - rows arrive out of order, with wrong flags, or without the whole row
//     being readable memory;
//   - a load succeeds with other than every row, or leaves a descriptor
//     that does not describe the file.
//
// Options come from a hash of the input, so that corpus files stay plain
// images: some loads get a descriptor that does not match the file (must be
// refused), some a callback that stops early, some a failing allocation or
// read (must come back as a status).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sanitizer/asan_interface.h>

#include "check.h"
#include "input_file.h"
#include "filter.h"
#include "sgi_host_kernel.h"
#include "host_test.h"

namespace {

FuzzInputFile input;

constexpr char kFuzzerName[] = "load_fuzzer";

void checkNothingLeft() {
    CHECK(hostTestLiveBlocks() == 0);
    CHECK(hostTestOpenHandles() == 0);
}

std::uint32_t hashOf(const std::uint8_t *data, std::size_t size) {
    std::uint32_t h = 2166136261u; // FNV-1a
    for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

struct Rows {
    std::int32_t width = 0, height = 0, channels = 0;
    std::int32_t next = 0;      // the row number expected next
    std::int32_t delivered = 0; // rows so far
    std::int32_t stopOnCall = 0;
};

constexpr std::int32_t kStopResult = 2;

std::int32_t SGI_CALL onRow(void *userData, BitmapDesc *, const std::uint8_t *row,
                            std::int32_t flags, std::int32_t rowNumber, std::int32_t rowCount,
                            void *) {
    Rows &r = *static_cast<Rows *>(userData);
    CHECK(rowNumber == r.next && rowCount == 1);
    const std::int32_t expected = ROW_FLAGS_ALWAYS |
                                  (rowNumber == r.height - 1 ? ROW_FLAG_FIRST : 0) |
                                  (rowNumber == 0 ? ROW_FLAG_LAST : 0);
    CHECK(flags == expected);
    // The whole row, as announced, must be readable host memory.
    const std::size_t bytes = static_cast<std::size_t>(r.width) * r.channels;
    CHECK(__asan_region_is_poisoned(const_cast<std::uint8_t *>(row), bytes) == nullptr);
    --r.next;
    ++r.delivered;
    return r.delivered == r.stopOnCall ? kStopResult : 1;
}

std::int32_t probe(ImageFileInfo *info) {
    std::int32_t handle = hostFileOpen(input.path(), HOST_O_BINARY, HOST_S_IREAD);
    CHECK(handle >= 0);
    FilterInfoArgs args{};
    args.fileHandle = handle;
    args.info = info;
    std::int32_t status = sgi::probe(&args);
    hostFileClose(handle);
    return status;
}

std::int32_t load(BitmapDesc *desc, Rows *rows) {
    FilterLoadArgs args{};
    args.fileName = input.path();
    args.bitmap = desc;
    args.rowCallback = onRow;
    args.userData = rows;
    return sgi::load(&args);
}

bool loadableDepth(std::int32_t bitsPerPixel) {
    return bitsPerPixel == 8 || bitsPerPixel == 24 || bitsPerPixel == 32;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    CHECK(input.make("sgi-fuzz-input"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    CHECK(input.hold(data, size));
    hostTestReset();

    ImageFileInfo info{};
    const std::int32_t probed = probe(&info);
    CHECK(probed == STATUS_OK || probed == STATUS_NOT_READ || probed == STATUS_NOT_THIS_FORMAT);
    checkNothingLeft();

    const std::uint32_t hash = hashOf(data, size);
    const std::uint32_t pick = hash >> 8;
    BitmapDesc desc{};
    if (probed == STATUS_OK) {
        desc.width = info.width;
        desc.height = info.height;
        desc.bitsPerPixel = info.bitsPerPixel;
    } else {
        // A host would stop here; the loader must refuse the file as well,
        // whatever descriptor it gets.
        static const std::int32_t depths[] = {8, 24, 32};
        desc.width = static_cast<std::int32_t>(pick & 0xFF);
        desc.height = static_cast<std::int32_t>(pick >> 8 & 0xFF);
        desc.bitsPerPixel = depths[pick % 3];
        Rows rows;
        const std::int32_t status = load(&desc, &rows);
        CHECK(status == STATUS_READ_FAILED || status == STATUS_NOT_THIS_FORMAT);
        CHECK(rows.delivered == 0);
        checkNothingLeft();
        return 0;
    }

    Rows rows;
    rows.width = desc.width;
    rows.height = desc.height;
    rows.channels = desc.bitsPerPixel / 8;
    rows.next = desc.height - 1;

    enum { Plain, Mismatch, StopEarly, FailAlloc, FailRead } mode;
    switch (hash % 8) {
    case 0: mode = Mismatch; break;
    case 1: mode = StopEarly; break;
    case 2: mode = FailAlloc; break;
    case 3: mode = FailRead; break;
    default: mode = Plain; break;
    }
    switch (mode) {
    case Mismatch:
        // The header check passed in the probe, so the mismatch is what
        // decides.
        switch (pick % 3) {
        case 0: ++desc.width; break;
        case 1: --desc.height; break;
        default: desc.bitsPerPixel = desc.bitsPerPixel == 24 ? 32 : 24; break;
        }
        break;
    case StopEarly: rows.stopOnCall = 1 + static_cast<std::int32_t>(pick % 4); break;
    case FailAlloc: hostTestFailNth(HOST_CALL_ALLOC, 1 + static_cast<std::int32_t>(pick % 5)); break;
    case FailRead: hostTestFailNth(HOST_CALL_READ, 1 + static_cast<std::int32_t>(pick % 8)); break;
    case Plain: break;
    }

    const std::int32_t passedBitsPerPixel = desc.bitsPerPixel;
    const std::int32_t status = load(&desc, &rows);
    checkNothingLeft();
    hostTestReset();

    if (!loadableDepth(passedBitsPerPixel)) {
        CHECK(status == STATUS_BAD_BITS_PER_PIXEL);
        return 0;
    }
    if (mode == Mismatch) {
        CHECK(status == STATUS_NOT_THIS_FORMAT);
        return 0;
    }
    switch (status) {
    case STATUS_OK:
        CHECK(rows.delivered == (rows.height > 0 ? rows.height : 0));
        CHECK(desc.width == info.width && desc.height == info.height &&
              desc.bitsPerPixel == info.bitsPerPixel && desc.sizeBytes == info.sizeBytes);
        CHECK(desc.viewPerspective == ROWS_BOTTOM_UP && desc.colorOrder == COLOR_ORDER_RGB);
        break;
    case kStopResult: CHECK(mode == StopEarly && rows.delivered == rows.stopOnCall); break;
    case STATUS_OUT_OF_MEMORY: CHECK(mode == FailAlloc); break;
    case STATUS_READ_FAILED:
    case STATUS_NOT_THIS_FORMAT: break;
    default: CHECK(!"a status fltLoad never returns");
    }
    return 0;
}
