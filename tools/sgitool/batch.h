// Many files in one command: where each output goes, the folders it needs,
// and the runner that converts the files on a number of threads with a
// progress line and a summary.
//
// An input's output is DIR, then the input's path below DIR, with its
// extension replaced: "-o out a/b/c.sgi" writes out/a/b/c.png; or, keeping
// the extension, out/a/b/c.sgi.png. That path is the input's as given for a
// relative name (without "." components); for a name that is absolute or
// climbs with ".." (and on Windows one with a drive, C:a.sgi too) it is the
// file's path below the current folder when the file lies there ("-o out
// /work/a/b.sgi" in /work writes out/a/b.png), and its base name otherwise
// ("-o out ../x/c.sgi" writes out/c.png). A file found under a folder
// (-r) takes its path below that folder. On Windows no ':' reaches an
// output's component, which would name a data stream. Inputs that would
// write the same output are none of them converted; the others are.
#ifndef SGITOOL_BATCH_H
#define SGITOOL_BATCH_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sgitool/budget.h"

namespace sgitool {

// The output path of `input` under `dir` with `extension` (".png") in
// place of the input's own, or after it with `keepExtension`; `below`, when
// not empty, is the path below `dir` in place of the one the input's name
// gives. Empty when the input leaves no name ("..", "/"; on Windows a ':'
// in a component).
std::string outputPathFor(const std::string &dir, const std::string &input, const std::string &extension,
                          bool keepExtension = false, const std::string &below = std::string());

// Makes every folder above `path` that is not there yet; false with
// "cannot make the folder F: reason" otherwise. Safe for threads making the
// same folders at once.
bool makeParentFolders(const std::string &path, std::string *error);

struct BatchItem {
    std::string input, output;
    std::uint64_t bytes = 0; // the input's size, for the progress line
};

// A batch as planned: the inputs to convert, and those whose outputs clash.
struct BatchPlan {
    std::vector<BatchItem> items;
    // A line for each output that two or more inputs would write, "a.rgb
    // and a.bw would both be written to out/a.png": none of those inputs
    // is converted, and each counts as failed.
    std::vector<std::string> clashes;
    int refused = 0;
    // How keeping the extensions would tell those outputs apart, when it
    // would: "--keep-ext writes out/a.rgb.png and out/a.bw.png"; else empty.
    std::string remedy;
};

// An input of a batch: its name, and for a file found under a folder its
// path below that folder ("" for a name given).
struct BatchInput {
    std::string name, below;
};

// Pairs each input with its output; false with the reason when an input
// names no file to write.
bool planBatch(const std::vector<BatchInput> &inputs, const std::string &dir, const std::string &extension,
               bool keepExtension, BatchPlan *plan, std::string *error);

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

// What converting an item holds in memory at most, in bytes, as its
// input's header foretells (job_memory.h); asked on the job's thread, just
// before the job waits for its turn.
using JobMemory = std::function<std::uint64_t(const BatchItem &item)>;

// How a batch runs.
struct BatchSettings {
    int threads = 1;
    // What each job holds, against what the jobs running at once may hold
    // together (budget.h): a job waits for running ones to finish until it
    // fits, and one that exceeds the whole budget runs alone; each in the
    // order of the items. Null: the jobs hold nothing.
    JobMemory memory;
    std::uint64_t budget = kBatchMemory;
    // Nothing on stderr for a batch whose every file is converted: no
    // progress line and no summary. Failures are named as ever, and the
    // summary still ends a batch in which a file failed.
    bool quiet = false;
};

// Runs `convert` for every item of the plan on `settings.threads` threads
// (each takes the next file as it finishes one, and waits while the memory
// it needs is held by others), after the plan's clashes, each a line on
// stderr. Each failure is printed on stderr as "PROGRAM: NAME: reason" as
// it happens; a progress line is drawn while it runs when stderr is a
// terminal, and one summary line ends it:
//   "PROGRAM: 298 files converted, 2 failed, 12582912 input bytes, 1.52 s".
// An interrupt ends it with a line of how far it came instead (progress.h).
BatchOutcome runBatch(const char *program, const BatchPlan &plan, const BatchSettings &settings,
                      const ConvertFile &convert);
// The same on `threads` threads, the jobs holding nothing.
BatchOutcome runBatch(const char *program, const BatchPlan &plan, int threads, const ConvertFile &convert);

// The number of processors, at least 1.
int processorCount();

} // namespace sgitool

#endif
