// What the commands print: the description of a probed file and the
// failure lines on stderr.
#ifndef SGITOOL_REPORT_H
#define SGITOOL_REPORT_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "sgi_filter.h"

namespace sgitool {

// The lines `sgitool info` prints for one file:
//   file: NAME / format: 143 / width: 5 / height: 3 / bits per pixel: 24 /
//   size: 48 / compression: Run Length / view perspective: 2 / color order: 0
void printInfo(std::FILE *out, const std::string &name, const ImageFileInfo &info);

// `sgitool --version`: the tool's version, then the module's as its file
// says (a Windows DLL's version resource, a shared object's version
// note; "module version: (none)" for a file with neither):
//   sgitool 1.0.0
//   module: PATH
//   module version: 1.0.0 (product 1.0.0), SGI image file filter module, MIT License
// False, with the reason on stderr, when the module file cannot be read.
bool printVersion(std::FILE *out, const char *program, const std::string &modulePath);

// "PROGRAM: NAME: MESSAGE (STATUS_NAME VALUE)" on stderr.
void reportStatus(const char *program, const std::string &name, std::int32_t status);
// "PROGRAM: NAME: MESSAGE" on stderr, for failures outside the module.
void reportError(const char *program, const std::string &name, const std::string &message);

} // namespace sgitool

#endif
