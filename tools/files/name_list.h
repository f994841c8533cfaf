// Lists of file names, for commands given more files than a command line
// takes (Windows takes 32767 characters in all): --files-from FILE.
#ifndef SGITOOL_FILES_NAME_LIST_H
#define SGITOOL_FILES_NAME_LIST_H

#include <string>
#include <vector>

namespace sgitool {

// Reads the names in `source` ("-": standard input) and appends them to
// *names: one a line, a CR before the LF dropped (a list written on
// Windows) and empty lines skipped; or with `nulSeparated` each name ended
// by a NUL (the last one may lack it), as `find -print0` writes them, taken
// byte for byte. Names are UTF-8 (on Windows, bytes that are no UTF-8 are
// read in the ANSI code page); a UTF-8 byte order mark at the start is
// skipped, and UTF-16 text is refused. false with the reason otherwise.
bool readNameList(const std::string &source, bool nulSeparated, std::vector<std::string> *names,
                  std::string *error);

} // namespace sgitool

#endif
