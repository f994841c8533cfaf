// Reads arbitrary bytes as a PNG file with sgitool's reader, as `sgitool
// save` does, and with libspng's, and writes every picture the tool
// accepts back with sgitool's writer (at a level taken from the input) to
// read it once more.
//
// Besides the sanitizers' own checks it traps when
//   - the two readers disagree: one refuses what the other reads, or they
//     read different pictures (tests/support/png_agreement.h);
//   - a refusal comes without a reason;
//   - an accepted picture is empty, larger than an SGI file holds, or its
//     bitmap is not the size its descriptor says;
//   - the PNG written from it does not read back as the same pixels.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "check.h"
#include "files/output_file.h"
#include "formats/png.h"
#include "png_agreement.h"
#include "toolkit.h"

namespace {

constexpr char kFuzzerName[] = "png_fuzzer";

std::string outputPath;

// Pictures larger than this are not written back: the writer's pieces
// start at a megabyte, and the fuzzer's inputs stay small.
constexpr std::int64_t kMaxRoundTripPixels = 1 << 16;

// The picture's pixels top row first, as RGBA: the writer's reductions
// change the channels, never the pixels.
std::vector<std::uint8_t> rgbaOf(const toolkit::Bitmap &bitmap) {
    const std::int32_t width = bitmap.desc.width, height = bitmap.desc.height;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
    for (std::int32_t y = 0; y < height; ++y)
        toolkit::convertRow(bitmap.row(bitmap.rowFromTop(y)), bitmap.channels(),
                            out.data() + static_cast<std::size_t>(y) * width * 4, 4, width);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    outputPath = std::string(dir) + "/png-fuzz-" + std::to_string(getpid()) + ".png";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // Both readers on the bytes as they are, and with every checksum made
    // right, which lets a change reach what the chunks hold.
    const std::vector<std::uint8_t> checked = png_agreement::withChecksumsMadeRight(data, size);
    for (const std::string &disagreement :
         {png_agreement::disagreement(data, size), png_agreement::disagreement(checked.data(), checked.size())}) {
        if (!disagreement.empty()) std::fprintf(stderr, "%s: %s\n", kFuzzerName, disagreement.c_str());
        CHECK(disagreement.empty());
    }
    toolkit::Bitmap bitmap;
    std::string error;
    if (!sgitool::readPngBytes(data, size, bitmap, &error)) {
        CHECK(!error.empty());
        return 0;
    }
    const BitmapDesc &d = bitmap.desc;
    const int channels = bitmap.channels();
    CHECK(d.width > 0 && d.height > 0 && d.width <= 32767 && d.height <= 32767);
    CHECK(channels == 1 || channels == 3 || channels == 4);
    CHECK(bitmap.pixels.size() == static_cast<std::size_t>(d.width) * d.height * channels);
    if (static_cast<std::int64_t>(d.width) * d.height > kMaxRoundTripPixels) return 0;

    sgitool::PngPicture picture;
    CHECK(picture.make(d.width, d.height, channels, &error));
    for (std::int32_t y = 0; y < d.height; ++y)
        std::memcpy(picture.row(y), bitmap.row(bitmap.rowFromTop(y)), picture.stride());
    const int level = sgitool::kMinPngLevel + static_cast<int>(size % 6);
    {
        sgitool::OutputFile out;
        CHECK(out.create(outputPath, &error));
        CHECK(sgitool::writePng(out, picture, level));
        CHECK(out.commit(&error));
    }
    toolkit::Bitmap again;
    const bool read = sgitool::readPng(outputPath, again, &error);
    std::remove(outputPath.c_str());
    CHECK(read);
    CHECK(again.desc.width == d.width && again.desc.height == d.height);
    CHECK(rgbaOf(again) == rgbaOf(bitmap));
    return 0;
}
