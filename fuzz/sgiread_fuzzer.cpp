// sgitool's own SGI reader (formats/sgi_read.h) on arbitrary bytes, held to
// the module on the layouts both read: the input as a memory-backed file,
// read by the reader and loaded through the codec (sgi::probe, sgi::load)
// with the stand-in kernel, row by row side by side.
//
// Besides the sanitizers' own checks it traps when
//   - the reader takes a file and then cannot read one of its rows, or
//     hands out other than the rows of the file's layout;
//   - on a file of one byte a sample and 1, 3 or 4 channels, the module
//     loads the file and the reader refuses it or the other way round, or a
//     row differs in a byte;
//   - on a file of two bytes a sample and 1, 3 or 4 channels, the same, the
//     module's 8-bit samples against the reader's 16-bit ones rounded with
//     (v + 128) / 257.
// Rows are compared where the file is sound: the rows of a damaged file
// (check_report.h's firstDamage()) are never handed out as the reader reads
// them, since load and save refuse the file or salvage it (sgi_salvage.h),
// and what a short row leaves of the rows before it is the decoder's to
// choose (rle_decode.h).
#include <cstdio>
#include <cstring>
#include <string>


#include "check.h"
#include "input_file.h"
#include "check/check_report.h"
#include "check/sgi_check.h"
#include "filter.h"
#include "formats/picture.h"
#include "formats/sgi_facts.h"
#include "formats/sgi_read.h"
#include "host_test.h"
#include "sgi_host_kernel.h"

namespace {

constexpr char kFuzzerName[] = "sgiread_fuzzer";

FuzzInputFile input;

struct Pair {
    sgitool::SgiReader *reader = nullptr; // null: the reader refused the file
    std::size_t width = 0, channels = 0;
    int bytesPerSample = 1;
    std::int64_t rows = 0;
    bool compare = true; // the file is sound: its rows are compared
};

// Each row the module delivers, against the reader's next row.
std::int32_t SGI_CALL compareRow(void *userData, BitmapDesc *, const std::uint8_t *row, std::int32_t,
                                 std::int32_t, std::int32_t, void *) {
    Pair &pair = *static_cast<Pair *>(userData);
    ++pair.rows;
    if (pair.reader == nullptr) return 1;
    std::string error;
    const std::uint8_t *own = pair.reader->next(&error);
    CHECK(own != nullptr);
    if (!pair.compare) return 1;
    const std::size_t samples = pair.width * pair.channels;
    if (pair.bytesPerSample == 1) {
        CHECK(std::memcmp(own, row, samples) == 0);
    } else {
        for (std::size_t i = 0; i < samples; ++i)
            CHECK(row[i] == sgitool::eightBitSample(static_cast<std::uint16_t>(own[2 * i] << 8 | own[2 * i + 1])));
    }
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    CHECK(input.make("sgiread-fuzz-input"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    CHECK(input.hold(data, size));
    sgitool::SgiHeaderFacts facts;
    if (!sgitool::checkSgiHeader(input.path(), static_cast<long long>(size), &facts).empty()) return 0;

    sgitool::SgiReader reader;
    // Run-length rows read from the whole file, or a read each, by turns.
    if (size % 2 == 1) reader.readWholeUpTo(0);
    std::string error;
    const bool opened = reader.open(input.path(), facts, &error);
    CHECK(opened || !error.empty());
    const bool both = facts.channels == 1 || facts.channels == 3 || facts.channels == 4;
    if (!both) {
        // The reader alone: every row of a file it takes can be read.
        if (!opened) return 0;
        const sgitool::SgiLayout &layout = reader.layout();
        CHECK(reader.rowBytes() == static_cast<std::size_t>(layout.width) * layout.channels * layout.bytesPerSample);
        for (std::int32_t y = 0; y < layout.height; ++y) CHECK(reader.next(&error) != nullptr);
        CHECK(reader.next(&error) == nullptr);
        return 0;
    }

    // The module, as a host loads the file: the probe's answer as the
    // descriptor.
    hostTestReset();
    ImageFileInfo info{};
    const std::int32_t handle = hostFileOpen(input.path(), HOST_O_BINARY, HOST_S_IREAD);
    CHECK(handle >= 0);
    FilterInfoArgs probeArgs{};
    probeArgs.fileHandle = handle;
    probeArgs.info = &info;
    CHECK(sgi::probe(&probeArgs) == STATUS_OK);
    hostFileClose(handle);

    BitmapDesc desc{};
    desc.width = info.width;
    desc.height = info.height;
    desc.bitsPerPixel = info.bitsPerPixel;
    Pair pair;
    pair.reader = opened ? &reader : nullptr;
    pair.width = facts.width;
    pair.channels = facts.channels;
    pair.bytesPerSample = facts.bytesPerSample;
    sgitool::FileSource source(input.path());
    pair.compare = sgitool::firstDamage(sgitool::checkSgi(source)).empty();
    FilterLoadArgs args{};
    args.fileName = input.path();
    args.bitmap = &desc;
    args.rowCallback = compareRow;
    args.userData = &pair;
    const std::int32_t status = sgi::load(&args);
    CHECK(hostTestLiveBlocks() == 0 && hostTestOpenHandles() == 0);

    // Both take the file, every row alike, or both refuse it.
    CHECK(opened == (status == STATUS_OK));
    if (opened) {
        CHECK(pair.rows == static_cast<std::int64_t>(facts.height));
        CHECK(reader.next(&error) == nullptr);
    }
    return 0;
}
