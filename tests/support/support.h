// What the tests share: the module loaded once, scratch files, SGI files
// built byte by byte, and the check that nothing was left behind.
#ifndef TEST_SUPPORT_H
#define TEST_SUPPORT_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_test.h"
#include "sgi_filter.h"
#include "toolkit.h"

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

// The module under test, loaded once for the test program and bound by name.
const toolkit::FilterModule &module();

// A fresh file name in a scratch folder of this test program.
std::string tempPath(const std::string &name);
void writeFile(const std::string &path, const Bytes &bytes);
Bytes readFile(const std::string &path);
bool fileExists(const std::string &path);

// A 512-byte header. Sizes are stored as their low 16 bits.
struct HeaderFields {
    std::uint8_t storage = 0;
    std::uint8_t bytesPerChannel = 1;
    std::uint16_t dimension = 3;
    std::int32_t xsize = 0, ysize = 0, zsize = 3;
    std::uint8_t colorMap = 0;
};
Bytes makeHeader(const HeaderFields &fields);

// Samples of an image, planar: sample(c, y, x) at (c x height + y) x width + x,
// row 0 the bottom row as in the file. For two bytes a channel each sample
// is a 16-bit value.
struct Planes {
    std::int32_t width = 0, height = 0, channels = 0;
    std::vector<std::uint16_t> samples;
    std::uint16_t &at(int c, int y, int x) {
        return samples[(static_cast<std::size_t>(c) * height + y) * width + x];
    }
};
Planes makePlanes(std::int32_t width, std::int32_t height, std::int32_t channels,
                  std::uint32_t seed = 1, int bytesPerChannel = 1);

// A whole verbatim file of the planes.
Bytes makeVerbatimFile(const Planes &planes, int bytesPerChannel = 1);
// A whole run-length file whose rows are the given packet bytes, row
// (c, y) at index c x height + y, laid out after the tables in index order.
Bytes makeRleFile(std::int32_t width, std::int32_t height, std::int32_t channels,
                  const std::vector<Bytes> &rows, int bytesPerChannel = 1);
// Each row as one literal packet after another (a plain, valid encoding that
// does not depend on the module's encoder).
Bytes makeRleFileFromPlanes(const Planes &planes, int bytesPerChannel = 1);

// A descriptor prepared as a host prepares it from fltInfo's answer (width,
// height, bits per pixel). The fields the loader writes start out as values
// it never writes (kUnsetPalette, -1), so a test sees what it changed. The
// probe's status goes to *probeStatus when asked for.
inline void *const kUnsetPalette = reinterpret_cast<void *>(std::uintptr_t{0x5A5A5A5A});
BitmapDesc descFromProbe(const std::string &path, std::int32_t *probeStatus = nullptr);

// What one fltLoad delivered: a copy of each row (width x channels bytes of
// the descriptor as it arrived), its row number and flags, and the result.
struct LoadedRows {
    std::int32_t status = 0;
    std::vector<Bytes> rows;
    std::vector<std::int32_t> rowNumbers, flags;
};
// Loads through toolkit::loadRows. The callback answers stopResult on its
// stopOnCall-th call (1 = the first; 0 = never) and 1 otherwise.
LoadedRows loadAll(const std::string &path, BitmapDesc &desc, int stopOnCall = 0,
                   std::int32_t stopResult = 0);

// The sizes of the blocks asked of hostMemAlloc while `run` runs, in order.
std::vector<std::int32_t> blockSizesAskedFor(const std::function<void()> &run);

} // namespace testing_support

// Fails the test when a host block or handle is still live.
#define EXPECT_NOTHING_LEFT()                                                 \
    do {                                                                      \
        EXPECT_EQ(hostTestLiveBlocks(), 0) << "host blocks left allocated";   \
        EXPECT_EQ(hostTestOpenHandles(), 0) << "host file handles left open"; \
    } while (0)

#endif
