// Reads arbitrary bytes as a JPEG file with sgitool's reader over
// libjpeg-turbo, as `sgitool save` does on Linux.
//
// Besides the sanitizers' own checks (every sample of an accepted picture
// is read) it traps when
//   - a refusal comes without a reason;
//   - an accepted picture is empty, larger than an SGI file holds, or not
//     of one or three channels;
//   - the Windows build's walk of the file (formats/jpeg_check.h) calls a
//     file libjpeg-turbo reads corrupt or cut short.
#include <cstdint>
#include <cstdio>
#include <string>

#include "check.h"
#include "formats/jpeg_check.h"
#include "formats/jpeg_read.h"

namespace {

constexpr char kFuzzerName[] = "jpeg_fuzzer";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    sgitool::JpegPicture picture;
    std::string error;
    if (!picture.decode(data, size, &error)) {
        CHECK(!error.empty());
        return 0;
    }
    const sgitool::JpegData walked = sgitool::checkJpegData(data, size);
    if (walked != sgitool::JpegData::Sound)
        std::fprintf(stderr, "%s: libjpeg-turbo reads it, the walk calls it %s\n", kFuzzerName,
                     walked == sgitool::JpegData::Corrupt ? "corrupt" : "cut short");
    CHECK(walked == sgitool::JpegData::Sound);
    CHECK(picture.width() > 0 && picture.height() > 0 && picture.width() <= 32767 && picture.height() <= 32767);
    CHECK(picture.channels() == 1 || picture.channels() == 3);
    // Every sample read, so that one never written shows under the sanitizers.
    unsigned sum = 0;
    for (std::int32_t y = 0; y < picture.height(); ++y)
        for (std::int32_t x = 0; x < picture.width() * picture.channels(); ++x) sum += picture.row(y)[x];
    CHECK(sum != 0xFFFFFFFFu || size > 0);
    return 0;
}
