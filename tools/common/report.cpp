/*
 * Turns file facts, versions and failures into text, all sent through printText() or putText() so
 * that UTF-8 names show in a Windows console. Results go to the caller's stream, failures to
 * stderr. reportStatus() has describeStatus() word a status, while reportError() takes words ready
 * made, as printVersion() does with moduleVersion()'s reason.
 */
#include "common/report.h"

#include <cstring>

#include "sgi_version.h"
#include "common/console.h"
#include "common/status_text.h"
#include "toolkit.h"

namespace sgitool {

void printInfo(std::FILE *out, const std::string &name, const ImageFileInfo &info) {
    // The host owns the text field; never read past it.
    const void *nul = std::memchr(info.compression, 0, sizeof info.compression);
    const std::size_t length = nul ? static_cast<const char *>(nul) - info.compression
                                   : sizeof info.compression;
    // The precision in %.*s must be an int and bounds the read, so a compression field with no
    // zero byte prints whole and stops at its end.
    printText(out,
              "file: %s\nformat: %d\nwidth: %d\nheight: %d\nbits per pixel: %d\nsize: %d\n"
              "compression: %.*s\nview perspective: %d\ncolor order: %d\n",
              name.c_str(), static_cast<int>(info.format), static_cast<int>(info.width),
              static_cast<int>(info.height), static_cast<int>(info.bitsPerPixel),
              static_cast<int>(info.sizeBytes), static_cast<int>(length), info.compression,
              static_cast<int>(info.viewPerspective), static_cast<int>(info.colorOrder));
}

bool printVersion(std::FILE *out, const char *program, const std::string &modulePath) {
    printText(out, "%s %s\nmodule: %s\n", program, SGI_VERSION, modulePath.c_str());
    toolkit::ModuleVersion version;
    std::string error;
    // The tool's version and the module's path are already out by now, so a failure still leaves
    // those two lines.
    if (!toolkit::moduleVersion(modulePath, &version, &error)) {
        reportError(program, modulePath, error);
        return false;
    }
    // A module without version data was still read, so this counts as success.
    if (!version.hasResource) {
        putText(out, "module version: (none)\n");
        return true;
    }
    printText(out, "module version: %s (product %s), %s, %s\n", version.fileVersion.c_str(),
              version.productVersion.c_str(), version.description.c_str(), version.licence.c_str());
    return true;
}

void reportStatus(const char *program, const std::string &name, std::int32_t status) {
    printText(stderr, "%s: %s: %s\n", program, name.c_str(), describeStatus(status).c_str());
}

void reportError(const char *program, const std::string &name, const std::string &message) {
    printText(stderr, "%s: %s: %s\n", program, name.c_str(), message.c_str());
}

} // namespace sgitool
