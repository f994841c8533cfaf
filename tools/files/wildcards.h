// Wildcards in file names on Windows, where the shell leaves them to the
// program, as Windows ports of Unix tools expand them: '*' (any run of
// characters) and '?' (any one character) in a name's components, matched
// regardless of case against each folder's entries (through the wide
// functions), in name order. Linux's shell has expanded them already, so
// there the names are left as they are.
#ifndef SGITOOL_FILES_WILDCARDS_H
#define SGITOOL_FILES_WILDCARDS_H

#include <string>
#include <vector>

namespace sgitool {

// The names with each one that holds '*' or '?' replaced by the names it
// matches (only folders for a component before the last); a name that
// matches nothing stays as it is, so that opening it says why. "." and
// ".." match no wildcard.
std::vector<std::string> expandWildcards(const std::vector<std::string> &names);

} // namespace sgitool

#endif
