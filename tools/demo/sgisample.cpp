// sgisample: writes the project's picture (samples.h) as an SGI file made
// without the module, or as the raw, PAM or PNG pixels that loading that
// file must give. The tool and interoperability tests build their inputs
// with it.
//
//   sgisample [FORM] [--verbatim | --rle] [--bytes 1|2] [--no-terminator]
//             WIDTH HEIGHT CHANNELS OUT
//
// FORM is --sgi (the default), --raw (interleaved 8-bit samples, top row
// first), --pam or --png. A two-byte file's samples load back as the 8-bit
// picture, so --raw gives the same bytes for both; --pam --bytes 2 writes
// the 16-bit samples themselves (MAXVAL 65535), for other tools' writers.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/output_file.h"
#include "formats/netpbm.h"
#include "formats/png.h"
#include "demo/samples.h"

namespace {

int usage(const char *message) {
    std::fprintf(stderr,
                 "sgisample: %s\nusage: sgisample [--sgi | --raw | --pam | --png] [--verbatim | --rle]\n"
                 "                 [--bytes 1|2] [--no-terminator] WIDTH HEIGHT CHANNELS OUT\n",
                 message);
    return 2;
}

bool number(const std::string &text, long low, long high, long *value) {
    char *end = nullptr;
    *value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && *value >= low && *value <= high;
}

} // namespace

int main(int argc, char **argv) {
    // Before any thread: an interrupt removes every temporary file.
    sgitool::takeInterrupts();
    std::string form = "--sgi";
    sgitool::SampleKind kind;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--sgi" || a == "--raw" || a == "--pam" || a == "--png") form = a;
        else if (a == "--verbatim") kind.rle = false;
        else if (a == "--rle") kind.rle = true;
        else if (a == "--no-terminator") kind.rowTerminator = false;
        else if (a == "--bytes" && i + 1 < argc) kind.bytesPerChannel = std::atoi(argv[++i]);
        else if (a.size() > 1 && a[0] == '-') return usage(("unknown option " + a).c_str());
        else rest.push_back(a);
    }
    long width, height, channels;
    if (rest.size() != 4) return usage("WIDTH HEIGHT CHANNELS OUT wanted");
    if (!number(rest[0], 0, 32767, &width) || !number(rest[1], 0, 32767, &height))
        return usage("WIDTH and HEIGHT run from 0 to 32767");
    if (!number(rest[2], 1, 4, &channels)) return usage("CHANNELS runs from 1 to 4");
    if (kind.bytesPerChannel != 1 && kind.bytesPerChannel != 2) return usage("--bytes takes 1 or 2");

    const sgitool::Picture picture = sgitool::withChannels(
        sgitool::makePicture(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)),
        static_cast<int>(channels));
    std::string error;
    if (form == "--png") {
        if (!sgitool::writePngFile(rest[3], picture.width, picture.height, picture.channels,
                                   picture.pixels.data(), false, &error)) {
            std::fprintf(stderr, "sgisample: %s: %s\n", rest[3].c_str(), error.c_str());
            return 1;
        }
        return 0;
    }
    std::vector<std::uint8_t> bytes;
    if (form == "--sgi") {
        bytes = sgitool::encodeSampleFile(picture, kind);
    } else {
        if (form == "--pam") {
            std::string header = sgitool::netpbmHeader(sgitool::FileKind::Pam, picture.width,
                                                       picture.height, picture.channels);
            if (kind.bytesPerChannel == 2) header.replace(header.find("MAXVAL 255"), 10, "MAXVAL 65535");
            bytes.assign(header.begin(), header.end());
        }
        if (form == "--pam" && kind.bytesPerChannel == 2) {
            // The 16-bit samples a two-byte SGI sample file holds, most
            // significant byte first.
            for (std::int32_t y = 0; y < picture.height; ++y) {
                const std::uint8_t *row = picture.row(y);
                for (std::int32_t x = 0; x < picture.width; ++x) {
                    for (int c = 0; c < picture.channels; ++c) {
                        std::uint16_t v = sgitool::wideSample(row[x * picture.channels + c], x, y, c);
                        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
                        bytes.push_back(static_cast<std::uint8_t>(v));
                    }
                }
            }
        } else {
            bytes.insert(bytes.end(), picture.pixels.begin(), picture.pixels.end());
        }
    }
    sgitool::OutputFile out;
    if (!out.create(rest[3], &error) || !out.write(bytes.data(), bytes.size()) || !out.commit(&error)) {
        if (error.empty()) out.commit(&error);
        std::fprintf(stderr, "sgisample: %s: %s\n", rest[3].c_str(), error.c_str());
        return 1;
    }
    return 0;
}
