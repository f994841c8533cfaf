// Walks of folders, for the commands' -r: every file under a folder, in
// name order, folder by folder, without following links to folders (they
// can make loops) and without opening FIFOs, sockets or devices (they could
// wait for a writer or never end). Every name the walk meets is accounted
// for: a file that `choose` takes, a skip with a count, or an entry that
// names it with the reason it could not be walked (a folder that cannot be
// read, a name that vanished). On Windows every call goes to the system's
// wide functions and names are UTF-8, as everywhere in the tools (names.h).
#ifndef SGITOOL_FILES_FOLDER_WALK_H
#define SGITOOL_FILES_FOLDER_WALK_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace sgitool {

// A file the walk took, or a name it could not walk.
struct WalkEntry {
    std::string path;     // the name to open: the folder as given, then the names below it
    std::string below;    // the part below the folder given: "a/b.rgb"
    std::string failure;  // why the name could not be walked ("cannot open: ..."); empty for a file
};

// What a walk left out, by kind.
struct WalkSkipped {
    std::size_t notChosen = 0; // regular files that `choose` did not take
    std::size_t links = 0;     // links to folders, never followed
    std::size_t special = 0;   // FIFOs, sockets, devices and links to nothing, never opened
    std::size_t total() const { return notChosen + links + special; }
};

// Whether to take the regular file `path`: read from its content. A file
// that cannot be opened is best taken, so that it fails with the system's
// reason.
using ChooseFile = std::function<bool(const std::string &path)>;

// Appends what the folder `folder` holds, below it at every depth, to
// *entries in name order (by the bytes of the names' UTF-8), each folder's
// entries where the folder comes; counts what it leaves out in *skipped.
void walkFolder(const std::string &folder, const ChooseFile &choose, std::vector<WalkEntry> *entries,
                WalkSkipped *skipped);

// Whether the name is a folder (or a link to one).
bool isFolderName(const std::string &name);

// What was skipped, for a summary: "2 not SGI, 1 link to a folder, 1 FIFO
// or device" with `notChosen` naming the first kind ("not SGI"); "" when
// nothing was.
std::string skippedText(const WalkSkipped &skipped, const char *notChosen);

} // namespace sgitool

#endif
