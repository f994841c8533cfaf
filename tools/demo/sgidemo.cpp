// sgidemo OUTDIR: the module's whole job on a picture the project makes
// itself.
//
// First, SGI samples of both storage kinds at 8, 24 and 32 bits, written
// without the module, are probed (printed as `sgitool info` prints them)
// and loaded back. Then a 640 x 480 RGBA picture is saved through the
// module verbatim and run-length at 8, 24 and 32 bits, each file is probed
// and loaded back, and every pixel is checked against what was saved (for
// 8 bits against the luma the host computed). PNG previews of everything
// loaded land in OUTDIR. The exit status is 1 when any check failed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/png.h"
#include "common/report.h"
#include "demo/samples.h"
#include "sgi_filter.h"
#include "common/status_text.h"
#include "files/temp_files.h"
#include "toolkit.h"

namespace {

const char kProgram[] = "sgidemo";
// At 32 bits this picture is 640 x 480 x 4 = 1,228,800 raw bytes. roundTrip relies on its source
// and RGBA picture having exactly this size, because it loops and checks against these constants
// and not against its arguments.
constexpr std::int32_t kWidth = 640, kHeight = 480;
constexpr std::int32_t kSampleWidth = 160, kSampleHeight = 120;
// Each save and load runs this often; the fastest run is reported, the
// others only warm the caches.
constexpr int kRuns = 5;

using Clock = std::chrono::steady_clock;

// Part of every output name, so the two storage kinds never overwrite each other's files in
// OUTDIR.
std::string storageName(bool rle) { return rle ? "rle" : "verbatim"; }

// Counts the pixels of `loaded` (row 0 at the bottom) that differ from the
// picture's (top row first); the first difference goes to *where.
std::size_t countDifferences(const toolkit::Bitmap &loaded, const sgitool::Picture &expected,
                             std::string *where) {
    // Settled before any row is read, because the loops below index both images with the expected
    // size and channel count. A mismatch counts every pixel as different: 19200 for a 160 x 120
    // sample.
    if (loaded.desc.width != expected.width || loaded.desc.height != expected.height ||
        loaded.channels() != expected.channels) {
        *where = "loaded as " + std::to_string(loaded.desc.width) + " x " + std::to_string(loaded.desc.height) +
                 " x " + std::to_string(loaded.channels());
        return static_cast<std::size_t>(expected.width) * expected.height;
    }
    std::size_t differences = 0;
    const int c = expected.channels;
    for (std::int32_t y = 0; y < expected.height; ++y) {
        const std::uint8_t *got = loaded.row(loaded.rowFromTop(y));
        const std::uint8_t *want = expected.row(y);
        // Whole rows are compared first, and only a row that differs is walked pixel by pixel. The
        // length is the picture's stride, width times channels, so nothing past the last pixel of
        // a bitmap row is compared.
        if (std::memcmp(got, want, expected.stride()) == 0) continue;
        for (std::int32_t x = 0; x < expected.width; ++x) {
            // Compares all channels of a pixel at once, so a pixel wrong in three channels still
            // counts once.
            if (std::memcmp(got + x * c, want + x * c, c) == 0) continue;
            // The old value is tested, so only the first difference writes *where; the scan runs
            // from the top row down and from left to right.
            if (differences++ == 0)
                *where = "first at x " + std::to_string(x) + ", y " + std::to_string(y) + " from the top";
        }
    }
    return differences;
}

bool preview(const std::string &path, const toolkit::Bitmap &bitmap) {
    std::string error;
    // PNG allows no zero width or height, so an empty bitmap has no preview and that counts as
    // success.
    if (bitmap.desc.width == 0 || bitmap.desc.height == 0) return true;
    // The flag before the error pointer tells the writer that the rows are stored bottom first, so
    // that the PNG comes out upright.
    if (!sgitool::writePngFile(path, bitmap.desc.width, bitmap.desc.height, bitmap.channels(),
                               bitmap.pixels.data(), bitmap.desc.viewPerspective == ROWS_BOTTOM_UP, &error)) {
        sgitool::reportError(kProgram, path, error);
        return false;
    }
    return true;
}

// The samples: written here, probed and loaded by the module.
bool samples(const toolkit::FilterModule &module, const std::filesystem::path &dir) {
    bool ok = true, printed = false;
    const sgitool::Picture rgba = sgitool::makePicture(kSampleWidth, kSampleHeight);
    // Two storage kinds by three channel counts give six samples, named by depth: run-length with
    // 3 channels becomes sample-rle-24.sgi. A failure clears ok and moves on to the next sample,
    // so one run reports them all.
    for (bool rle : {false, true}) {
        for (int channels : {1, 3, 4}) {
            const sgitool::Picture picture = sgitool::withChannels(rgba, channels);
            const std::string stem = "sample-" + storageName(rle) + "-" + std::to_string(channels * 8);
            const std::string path = (dir / (stem + ".sgi")).string();
            const std::vector<std::uint8_t> bytes = sgitool::encodeSampleFile(picture, {rle, 1, true});
            sgitool::OutputFile out;
            std::string error;
            // The bytes reach the final name only in commit, so the probe and the load below have
            // to come after it.
            if (!out.create(path, &error) || !out.write(bytes.data(), bytes.size()) || !out.commit(&error)) {
                sgitool::reportError(kProgram, path, error);
                ok = false;
                continue;
            }

            ImageFileInfo info{};
            std::int32_t status = toolkit::probeFile(module, path.c_str(), &info);
            if (status != STATUS_OK) {
                sgitool::reportStatus(kProgram, path, status);
                ok = false;
                continue;
            }
            // The blank line goes between blocks: none before the first, and a sample whose probe
            // failed leaves no gap.
            if (printed) std::fputc('\n', stdout);
            sgitool::printInfo(stdout, path, info);
            printed = true;

            toolkit::Bitmap loaded;
            status = toolkit::loadBitmap(module, path.c_str(), loaded);
            if (status != STATUS_OK) {
                sgitool::reportStatus(kProgram, path, status);
                ok = false;
                continue;
            }
            std::string where;
            if (std::size_t bad = countDifferences(loaded, picture, &where)) {
                sgitool::reportError(kProgram, path, std::to_string(bad) + " pixels differ, " + where);
                ok = false;
            }
            // preview stands left of && so that it runs even after an earlier failure; the other
            // way round, the first bad sample would suppress all later PNGs. A sample whose pixels
            // differ still gets its preview.
            ok = preview((dir / (stem + ".png")).string(), loaded) && ok;
        }
    }
    return ok;
}

// One line of the closing table. The defaults stand for steps not reached: a size of -1 and times
// of 0 both print as "-". main accepts only the verdict "ok".
struct Row {
    std::string file;
    std::int32_t format = 0, bits = 0;
    long long bytes = -1;
    double rawBytes = 0, saveSeconds = 0, loadSeconds = 0;
    std::string verdict;
};

long long fileSize(const std::string &path) {
    // The error_code form does not throw when the file cannot be examined; the failure becomes -1.
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<long long>(size);
}

// The module's round trip of one storage kind and depth.
Row roundTrip(const toolkit::FilterModule &module, const std::filesystem::path &dir,
              toolkit::Bitmap &source, const sgitool::Picture &rgba, bool rle, std::int32_t bits) {
    Row row;
    const std::string stem = "demo-" + storageName(rle) + "-" + std::to_string(bits);
    const std::string path = (dir / (stem + ".sgi")).string();
    row.file = stem + ".sgi";
    row.format = rle ? SGI_RLE_FORMAT_ID : SGI_VERBATIM_FORMAT_ID;
    row.bits = bits;
    const int channels = bits / 8;
    // The basis of both the ratio and the speeds, for example 640 x 480 x 3 = 921,600 at 24 bits.
    row.rawBytes = static_cast<double>(kWidth) * kHeight * channels;

    // What must come back: the picture at the saved depth, the grey as the
    // host converts it.
    sgitool::Picture expected{kWidth, kHeight, channels, {}};
    // Sized only now, because stride() needs the width and channel count set above.
    expected.pixels.resize(expected.stride() * kHeight);
    for (std::int32_t y = 0; y < kHeight; ++y)
        toolkit::convertRow(rgba.row(y), 4, expected.row(y), channels, kWidth);

    std::int32_t status = STATUS_OK;
    // Larger than any real run, so the first min() replaces it. The failure path sets it back to
    // 0, which throughput prints as "-".
    row.saveSeconds = 1e9;
    // Every run saves to the same path, and the loop stops at the first failure with its status
    // kept for the report below.
    for (int run = 0; run < kRuns && status == STATUS_OK; ++run) {
        auto start = Clock::now();
        status = toolkit::saveBitmap(module, path.c_str(), source, bits, row.format);
        row.saveSeconds = std::min(row.saveSeconds, std::chrono::duration<double>(Clock::now() - start).count());
    }
    if (status != STATUS_OK) {
        sgitool::reportStatus(kProgram, path, status);
        row.verdict = std::string("save failed: ") + sgitool::statusText(status).name;
        row.saveSeconds = 0;
        return row;
    }
    row.bytes = fileSize(path);

    ImageFileInfo info{};
    status = toolkit::probeFile(module, path.c_str(), &info);
    if (status != STATUS_OK) {
        sgitool::reportStatus(kProgram, path, status);
        row.verdict = std::string("probe failed: ") + sgitool::statusText(status).name;
        // The save time stays in the row, so the table still shows the save speed beside a "-" for
        // the load.
        return row;
    }
    // The header has to agree with the request in format, size, depth and compression name before
    // the pixels are looked at. strcmp returns 0 on a match, so the names must be exactly equal.
    if (info.format != row.format || info.width != kWidth || info.height != kHeight || info.bitsPerPixel != bits ||
        std::strcmp(info.compression, rle ? "Run Length" : "None") != 0) {
        sgitool::reportError(kProgram, path, "the probe does not describe what was saved");
        row.verdict = "probe differs";
        return row;
    }

    toolkit::Bitmap loaded;
    row.loadSeconds = 1e9;
    // Only what the last run leaves in the bitmap is compared and previewed.
    for (int run = 0; run < kRuns && status == STATUS_OK; ++run) {
        auto start = Clock::now();
        status = toolkit::loadBitmap(module, path.c_str(), loaded);
        row.loadSeconds = std::min(row.loadSeconds, std::chrono::duration<double>(Clock::now() - start).count());
    }
    if (status != STATUS_OK) {
        sgitool::reportStatus(kProgram, path, status);
        row.verdict = std::string("load failed: ") + sgitool::statusText(status).name;
        row.loadSeconds = 0;
        return row;
    }
    std::string where;
    if (std::size_t bad = countDifferences(loaded, expected, &where)) {
        sgitool::reportError(kProgram, path, std::to_string(bad) + " pixels differ, " + where);
        row.verdict = std::to_string(bad) + " pixels differ";
        return row;
    }
    // A PNG that cannot be written fails the row as well, since main looks for "ok" alone.
    row.verdict = preview((dir / (stem + ".png")).string(), loaded) ? "ok" : "no preview";
    return row;
}

std::string throughput(double bytes, double seconds) {
    // Zero marks a step that failed or was never reached, and would otherwise be a divisor.
    // 1,228,800 bytes in 0.002 seconds give 614.4 million a second, printed as "614".
    if (seconds <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", bytes / seconds / 1e6);
    return text;
}

} // namespace

int main(int argc, char **argv) {
    // Before any thread: an interrupt removes every temporary file.
    sgitool::takeInterrupts();
    if (argc != 2) {
        std::fprintf(stderr, "usage: sgidemo OUTDIR\n");
        // Wrong usage exits with 2, apart from the 1 for a failed setup or check.
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    // Missing parent folders are made too. The call returns false for a folder that already
    // exists, so ec is what tells an error.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        sgitool::reportError(kProgram, dir.string(), "cannot make the folder: " + ec.message());
        return 1;
    }
    std::string error;
    auto module = toolkit::FilterModule::open(toolkit::defaultModulePath(),
                                              toolkit::FilterModule::Binding::ByName, &error);
    if (!module) {
        std::fprintf(stderr, "%s: cannot load the filter module: %s\n", kProgram, error.c_str());
        return 1;
    }

    std::printf("Samples written without the module, probed by it:\n\n");
    // A failed sample does not stop the round trips; it only keeps the exit status at 1.
    bool ok = samples(*module, dir);

    // The source bitmap holds row 0 at the bottom, as the file does.
    const sgitool::Picture rgba = sgitool::makePicture(kWidth, kHeight);
    // One 32-bit source serves all six saves, with the wanted depth passed to each save.
    toolkit::Bitmap source = toolkit::Bitmap::make(kWidth, kHeight, 32, ROWS_BOTTOM_UP);
    // Copies 640 x 4 = 2560 bytes a row, which fits because both images have the same width and
    // four channels.
    for (std::int32_t y = 0; y < kHeight; ++y)
        std::memcpy(source.row(source.rowFromTop(y)), rgba.row(y), rgba.stride());

    std::vector<Row> rows;
    for (bool rle : {false, true})
        for (std::int32_t bits : {8, 24, 32}) rows.push_back(roundTrip(*module, dir, source, rgba, rle, bits));

    std::printf("\n%d x %d RGBA picture saved and loaded back through the module (fastest of %d runs):\n\n",
                kWidth, kHeight, kRuns);
    std::printf("%-20s %6s %4s %9s %6s %9s %9s  %s\n", "file", "format", "bits", "bytes", "ratio", "save MB/s",
                "load MB/s", "check");
    for (const Row &r : rows) {
        std::string bytes = r.bytes < 0 ? "-" : std::to_string(r.bytes);
        char ratio[16] = "-";
        // A file of 460,800 bytes for 921,600 raw bytes prints 0.500; above 1 the file is larger
        // than its pixels.
        if (r.bytes >= 0) std::snprintf(ratio, sizeof ratio, "%.3f", r.bytes / r.rawBytes);
        std::printf("%-20s %6d %4d %9s %6s %9s %9s  %s\n", r.file.c_str(), r.format, r.bits, bytes.c_str(), ratio,
                    throughput(r.rawBytes, r.saveSeconds).c_str(), throughput(r.rawBytes, r.loadSeconds).c_str(),
                    r.verdict.c_str());
        ok = ok && r.verdict == "ok";
    }
    std::printf("\nratio: file bytes over raw pixel bytes; MB/s: raw pixel bytes a second.\n");
    std::printf("Files and PNG previews in %s\n", dir.string().c_str());
    if (!ok) std::fprintf(stderr, "%s: some checks failed\n", kProgram);
    return ok ? 0 : 1;
}
