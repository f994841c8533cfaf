/*
 * Prints plain-text results: a picture's probed facts go to the stream the caller passes, failures
 * to stderr as one line of program, file and reason.
 */
#include "report.h"

#include <cstring>

#include "status_text.h"

namespace sgitool {

void printInfo(std::FILE *out, const std::string &name, const ImageFileInfo &info) {
    // The host owns the text field; never read past it.
    const void *nul = std::memchr(info.compression, 0, sizeof info.compression);
    // A field holding "None" gives 4; one filled to its last byte has no terminator and is taken
    // whole.
    const std::size_t length = nul ? static_cast<const char *>(nul) - info.compression
                                   : sizeof info.compression;
    // `%.*s` takes its precision as an int, hence the cast. A failed write isn't returned: `info`
    // finds it in finishStdout through the stream's error flag.
    std::fprintf(out,
                 "file: %s\nformat: %d\nwidth: %d\nheight: %d\nbits per pixel: %d\nsize: %d\n"
                 "compression: %.*s\nview perspective: %d\ncolor order: %d\n",
                 name.c_str(), static_cast<int>(info.format), static_cast<int>(info.width),
                 static_cast<int>(info.height), static_cast<int>(info.bitsPerPixel),
                 static_cast<int>(info.sizeBytes), static_cast<int>(length), info.compression,
                 static_cast<int>(info.viewPerspective), static_cast<int>(info.colorOrder));
}

// For a numeric status, which describeStatus puts into words; reportError takes a reason already
// worded.
void reportStatus(const char *program, const std::string &name, std::int32_t status) {
    std::fprintf(stderr, "%s: %s: %s\n", program, name.c_str(), describeStatus(status).c_str());
}

void reportError(const char *program, const std::string &name, const std::string &message) {
    std::fprintf(stderr, "%s: %s: %s\n", program, name.c_str(), message.c_str());
}

} // namespace sgitool
