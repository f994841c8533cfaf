// File names as the tools carry them: UTF-8 on both targets. Windows takes
// names as UTF-16: the command line is read as UTF-16 and made UTF-8
// (argumentsOf()), and every call on a name goes to the system's wide
// function, here or in open_shared.h (opening, renaming, removing), so that
// every name the file system holds works, whatever the ANSI code page.
// Linux takes a name's bytes as they are.
#ifndef SGITOOL_FILES_NAMES_H
#define SGITOOL_FILES_NAMES_H

#include <string>
#include <vector>

#include <sys/stat.h>

namespace sgitool {

// stat(): 0, or -1 with errno set.
int statName(const std::string &name, struct stat *st);
// Makes the folder (mode 0777 less the umask on Linux): 0, or -1 with
// errno set.
int makeFolder(const std::string &name);
// Whether this process may write the file.
bool mayWrite(const std::string &name);
// Gives the file the permission bits of `mode` (on Windows only whether it
// may be written).
void changeMode(const std::string &name, unsigned mode);
// Whether the name is a device or a FIFO that a writer writes in turn, from
// its start (/dev/null, /dev/stdout, a pipe; NUL or CON on Windows):
// nothing can be put in its place.
bool isStreamDevice(const std::string &name);
// An environment variable's value; "" when it is not set.
std::string environmentValue(const char *name);
// The name as the file system compares names: on Windows regardless of
// case and of the separator; on Linux the name itself.
std::string comparedName(const std::string &name);

// The name as a full path, for telling where a file lies: on Linux its
// folder's real path (links and ".." resolved as the system resolves them)
// and its last component; on Windows as the system completes it (drive,
// current folder of a drive, "." and ".."). "" when it cannot be had.
std::string fullName(const std::string &name);
// The current folder as a full path; "" when it cannot be had.
std::string currentFolder();

#ifdef _WIN32
// The command line that wmain() receives, as UTF-8.
std::vector<std::string> argumentsOf(int argc, wchar_t **argv);
#endif

} // namespace sgitool

#endif
