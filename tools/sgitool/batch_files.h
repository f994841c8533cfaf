// The files of a batch command (load -o DIR, save -o DIR): its FILEs, those
// of --files-from, and with -r the files under each folder among them that
// the command reads, told by their content (files/folder_walk.h), planned
// into DIR (batch.h).
#ifndef SGITOOL_SGITOOL_BATCH_FILES_H
#define SGITOOL_SGITOOL_BATCH_FILES_H

#include <string>

#include "files/folder_walk.h"
#include "sgitool/batch.h"
#include "sgitool/options.h"

namespace sgitool {

// Whether the file begins as an SGI file does (magic 474), for load and
// check; a file that cannot be opened is taken, to fail with the reason.
bool startsAsSgi(const std::string &path);
// Whether the file is of a kind that save reads, by its first bytes (a
// TGA, which has no signature, by its name); a file that cannot be opened
// is taken, as above.
bool saveReads(const std::string &path);

// Plans the batch of `command` ("load"): its files, the folders among them
// walked with -r for the files `choose` takes (`notChosen` says what the
// others are: "not SGI"), each with `extension` under DIR, or without -o
// DIR each to be rewritten where it lies (optimize). A folder that
// cannot be walked is named on stderr and counts as failed, and a line
// says what -r skipped. -1 to go on, or the exit status to end with.
int planFiles(const Options &options, const char *help, const std::string &command, const ChooseFile &choose,
              const char *notChosen, const std::string &extension, BatchPlan *plan);

} // namespace sgitool

#endif
