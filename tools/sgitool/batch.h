// Many files in one command: where each output goes, the folders it needs,
// and the runner that converts the files on a number of threads with a
// progress line and a summary.
//
// An input's output is DIR, then the input's path as given made relative
// (no leading '/', no drive, no "." or ".." components), with its extension
// replaced: "-o out a/../b/c.sgi" writes out/a/b/c.png.
#ifndef SGITOOL_BATCH_H
#define SGITOOL_BATCH_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sgitool {

// The output path of `input` under `dir` with `extension` (".png"); empty
// when the input leaves no name (".." or "/").
std::string outputPathFor(const std::string &dir, const std::string &input, const std::string &extension);

// Makes every folder above `path` that is not there yet; false with
// "cannot make the folder F: reason" otherwise. Safe for threads making the
// same folders at once.
bool makeParentFolders(const std::string &path, std::string *error);

struct BatchItem {
    std::string input, output;
    std::uint64_t bytes = 0; // the input's size, for the progress line
};

// Pairs each input with its output; false with the reason when two inputs
// would write the same output (nothing is converted then).
bool planBatch(const std::vector<std::string> &inputs, const std::string &dir,
               const std::string &extension, std::vector<BatchItem> *items, std::string *error);

// Prints a whole line about a file on stderr, "PROGRAM: NAME: what" (a
// note, not a failure: alpha dropped, a name that disagrees with the
// content); in a batch above the progress line, so that the two never mix.
using Note = std::function<void(const std::string &line)>;

// Converts one file: true when it worked, otherwise false with the failure
// as "NAME: reason" (the file it concerns, then why). Its notes go to
// `note`.
using ConvertFile = std::function<bool(const BatchItem &item, const Note &note, std::string *failure)>;

struct BatchOutcome {
    int converted = 0, failed = 0;
    std::uint64_t bytes = 0;
    double seconds = 0;
};

// Runs `convert` for every item on `threads` threads (each takes the next
// file as it finishes one). Each failure is printed on stderr as
// "PROGRAM: NAME: reason" as it happens; a progress line is drawn while it
// runs when stderr is a terminal, and one summary line ends it:
//   "PROGRAM: 298 files converted, 2 failed, 12582912 input bytes, 1.52 s".
BatchOutcome runBatch(const char *program, const std::vector<BatchItem> &items, int threads,
                      const ConvertFile &convert);

// The number of processors, at least 1.
int processorCount();

} // namespace sgitool

#endif
