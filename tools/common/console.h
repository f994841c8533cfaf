// Text on standard output and stderr as the reader sees it. The tools carry
// every name as UTF-8. A Windows console shows bytes in its own code page,
// which holds few of the world's names, so where a stream is a console the
// text goes to it as UTF-16 (WriteConsoleW) and every name shows as it is;
// a stream that is no console (a file, a pipe) takes the UTF-8 bytes, as
// on Linux.
#ifndef SGITOOL_COMMON_CONSOLE_H
#define SGITOOL_COMMON_CONSOLE_H

#include <cstdio>
#include <string>

namespace sgitool {

// Writes `text` to `stream` (stdout or stderr); false when the write
// failed.
bool putText(std::FILE *stream, const std::string &text);
// printf() into putText().
#ifdef __GNUC__
__attribute__((format(printf, 2, 3)))
#endif
bool printText(std::FILE *stream, const char *format, ...);

} // namespace sgitool

#endif
