/*
 * Checks SGI files by two routes, its own reading of the format and a trial load through the
 * filter module, and merges both into one verdict for each file. The command gathers its inputs
 * from the operands, a name list and folder walks, then opens the module and hands the inputs to a
 * pool of worker threads. Workers turn each input into finished text and a verdict; the calling
 * thread alone prints the text and counts the verdicts, in input order. A file that cannot be read
 * becomes a finding like any other, so it takes the same path to the output and the exit status.
 */
#include "sgitool/check.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "check/check_report.h"
#include "common/messages.h"
#include "files/folder_walk.h"
#include "files/input_file.h"
#include "files/staged_input.h"
#include "formats/sgi_facts.h"
#include "sgitool/batch_files.h"
#include "sgitool/command.h"
#include "sgitool/option_docs.h"

namespace sgitool {

namespace {

// Its usage lines and option list are made from its table (option_docs.h).
const char kHelpText[] =
    "<usage>\n"
    "\n"
    "Checks each SGI file against the format and against what readers make of\n"
    "it, and prints one line for it on standard output, in the order of the\n"
    "arguments:\n"
    "\n"
    "  OK   NAME  512 x 512, 4 channels, run-length, 1 byte a sample, 38.2 % of raw\n"
    "  WARN NAME  ...: the first finding; N more findings\n"
    "  FAIL NAME  ...: row 12 of channel 2 decodes to 250 of 256 samples\n"
    "\n"
    "A file FAILs when it has a finding of severity fail, WARNs when it has one\n"
    "of severity warn, and is OK otherwise (notes do not count). Every file is\n"
    "also probed and loaded through the module, into nothing: where the module\n"
    "refuses a file and no other finding says why, that is the finding module.\n"
    "Rows are numbered as the file numbers them, row 0 at the bottom. A summary\n"
    "line ends a run of several files: \"300 files: 290 OK, 8 WARN, 2 FAIL\", and\n"
    "with -r says what the walk skipped: \"...; skipped 4 not SGI, 1 link to a\n"
    "folder\".\n"
    "\n"
    "<options>\n"
    "\n"
    "FILE may be - (standard input), a FIFO or a device: it is read once, into\n"
    "a temporary file in TMPDIR. The check reads the header and the tables,\n"
    "then each stored row once, in file order, and never holds the whole file.\n"
    "\n"
    "Exit status: 0 when no file FAILs (with --strict, when none WARNs either),\n"
    "1 otherwise, 2 for a wrong command line.\n"
    "\n"
    "Findings (code, severity, what it means):\n";

// What a command line names: a file, or a folder that could not be read
// while -r walked it (`failure`, its reason).
struct Input {
    // An empty failure means the name is still to be checked; otherwise the name is not opened and
    // the failure becomes its finding.
    std::string name, failure;
};

// One file's lines and verdict, made on a worker thread.
struct Outcome {
    // Its integer value indexes the tally in commandCheck, which prints slots 0, 1 and 2 as OK,
    // WARN and FAIL, so the enumerators must keep that order.
    Verdict verdict = Verdict::Ok;
    std::string text;
};

// Runs work(i) for every input on `jobs` threads and hands each outcome to
// emit() on this thread, in the order of the inputs, as soon as it and all
// before it are done.
void runInOrder(std::size_t count, int jobs, const std::function<Outcome(std::size_t)> &work,
                const std::function<void(Outcome &)> &emit) {
    // Both vectors get their full size before a thread starts and are never resized, so an index
    // stays valid for worker and reader alike.
    std::vector<Outcome> outcomes(count);
    std::vector<char> done(count, 0);
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        // fetch_add gives each index to one worker. The counter runs past count at the end, once
        // for each worker that finds nothing left.
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            Outcome outcome = work(i);
            {
                // The work itself runs outside the lock. The flag is set under the mutex that the
                // reader's wait uses, so a wake-up cannot fall between its test and its sleep.
                std::lock_guard<std::mutex> lock(mutex);
                outcomes[i] = std::move(outcome);
                done[i] = 1;
            }
            ready.notify_all();
        }
    };
    std::vector<std::thread> pool;
    // No more threads than inputs: -j 8 with 3 files starts 3. One input, or none, leaves the pool
    // empty and takes the inline path below.
    const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), count);
    try {
        for (std::size_t t = 0; t < threads && threads > 1; ++t) pool.emplace_back(worker);
    } catch (const std::system_error &) {
        // No room for another thread: those started do the work.
    }
    // Also reached when not even the first thread could be started, so the inputs are still worked
    // through.
    if (pool.empty()) {
        // One at a time, here.
        for (std::size_t i = 0; i < count; ++i) {
            Outcome outcome = work(i);
            emit(outcome);
        }
        return;
    }
    // Outcomes that finish early wait in their slots: if input 2 is done before input 0, it is
    // held until 0 and 1 have been emitted.
    for (std::size_t i = 0; i < count; ++i) {
        Outcome outcome;
        {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [&] { return done[i] != 0; });
            // Moved out under the lock and emitted after it, so slow output does not hold up
            // workers storing results.
            outcome = std::move(outcomes[i]);
        }
        emit(outcome);
    }
    // Every index is done by now, but workers may still be leaving their loop. They refer to this
    // function's locals, so they must end before it returns.
    for (std::thread &t : pool) t.join();
}

} // namespace

// The keys are what commandCheck and the shared option helpers look up with has() and get(); a key
// changed here must be changed there too.
const std::vector<OptionSpec> &checkOptions() {
    static const std::vector<OptionSpec> table = withNameListOptions(
        {
            {.name = "-v",
             .key = "verbose",
             .value = "yes",
             .help = "every finding on a line of its own under the file's line, with its place (row and channel, "
                     "file offset), for a finding found many times its first five places and the count; then the "
                     "module's verdict"},
            {.name = "--json",
             .key = "json",
             .value = "yes",
             .help = "one JSON object a line and file instead: name, verdict, size, width, height, channels, "
                     "storage, bytes_per_sample, module (status, name, step) and findings (code, severity, count, "
                     "text, places); no summary. A byte of a name that is not part of valid UTF-8 is written as "
                     "\\u00XX"},
            {.name = "--strict", .key = "strict", .value = "yes", .help = "a file that WARNs fails the run as well"},
            {.name = "-r",
             .key = "recursive",
             .value = "yes",
             .help = "a FILE that is a folder stands for every SGI file under it, told by its first two bytes, not "
                     "by its name, in name order; links to folders are not followed, FIFOs and devices not opened, "
                     "and the summary counts what was skipped; a folder that cannot be read FAILs (without -r a "
                     "folder FAILs as one)"},
            {.name = "-j",
             .key = "jobs",
             .min = 1,
             .max = kMaxJobs,
             .valueName = "N",
             .help = "N files at once (by default one for each processor; also -jN)"},
        },
        "the FILEs named in LIST as well, one a line (- reads standard input), for more files than a command line "
        "holds");
    return table;
}

std::string checkHelp() {
    std::string help = withOptionDocs("check", kHelpText);
    for (const CodeInfo &info : checkCodes()) {
        // With a four-letter severity the head is 2 + 17 + 1 + 4 + 2 = 26 characters, which fits
        // the buffer. Its real length is passed on, so a name longer than 17 still gives the right
        // column.
        char head[40];
        std::snprintf(head, sizeof head, "  %-17s %s  ", info.name, severityName(info.severity));
        help += head + wrapped(info.sentence, std::strlen(head), 79);
    }
    return help;
}

// Reports by its return value even when the file cannot be read; exceptions are left to the
// caller. The format check comes first because the module's verdict is added to its findings.
SgiCheck checkFile(const toolkit::FilterModule &module, const std::string &name) {
    // A folder is named as such, before anything opens it (on Windows an
    // open of a folder fails with another reason).
    std::string error = name == "-" ? "" : inputProblem(name);
    if (!error.empty()) return unreadableFile(error);
    // Lives to the end of the function because the format check, the probe and the load each read
    // from its path, which a stream readable once could not serve.
    StagedInput staged;
    SgiStreamNeed need;
    if (!staged.open(name, need, &error)) return unreadableFile(error);
    SgiCheck check;
    {
        // The block ends the source's life before the module is given the same path.
        FileSource source(staged.path());
        if (!source.problem().empty()) return unreadableFile(source.problem());
        check = checkSgi(source);
    }
    // The module, as a host calls it: the probe, then a load with the
    // descriptor prepared from the probe's answer, its rows counted and
    // dropped.
    ModuleVerdict verdict;
    verdict.ran = true;
    ImageFileInfo info{};
    verdict.status = toolkit::probeFile(module, staged.path().c_str(), &info);
    // A refused probe leaves loaded unset and its own status in place. After a good probe the
    // load's status replaces it, and height holds what the probe announced against the rows
    // counted below.
    if (verdict.status == STATUS_OK) {
        verdict.loaded = true;
        verdict.height = info.height;
        BitmapDesc desc{};
        desc.width = info.width;
        desc.height = info.height;
        desc.bitsPerPixel = info.bitsPerPixel;
        desc.viewPerspective = info.viewPerspective;
        desc.colorOrder = info.colorOrder;
        verdict.status = toolkit::loadRows(module, staged.path().c_str(), desc,
                                           [&](const std::uint8_t *, std::int32_t, std::int32_t) -> std::int32_t {
                                               ++verdict.rows;
                                               return 1;
                                           });
    }
    addModuleVerdict(check, verdict);
    return check;
}

int commandCheck(const std::vector<std::string> &args, const std::string &modulePath) {
    static const std::string help = checkHelp();
    Options options;
    if (const int ended = readOptions(args, checkOptions(), help.c_str(), &options); ended >= 0) return ended;
    std::vector<std::string> names;
    if (const int ended = readFileNames(options, help.c_str(), "check needs at least one FILE", &names); ended >= 0)
        return ended;
    const bool verbose = options.has("verbose"), json = options.has("json"), strict = options.has("strict");
    const int jobs = jobsOf(options);

    std::vector<Input> inputs;
    WalkSkipped skipped;
    for (const std::string &name : names) {
        // Standard input is ruled out before the folder test. Without -r a folder goes in as a
        // plain input, and checkFile reports it.
        if (!options.has("recursive") || name == "-" || !isFolderName(name)) {
            inputs.push_back({name, ""});
            continue;
        }
        std::vector<WalkEntry> found;
        walkFolder(name, startsAsSgi, &found, &skipped);
        // Folders that could not be walked keep their place among the files found, so their FAIL
        // lines come out in walk order.
        for (WalkEntry &entry : found) inputs.push_back({std::move(entry.path), std::move(entry.failure)});
    }

    // Opened once, after the command line has proved good, and shared by all the workers, whose
    // calls into it may overlap.
    auto module = openModule(modulePath);
    if (!module) return 1;

    // Touched only by the emit callback and the code after the run, both on this thread, so it
    // needs no lock.
    std::size_t counts[3] = {};
    runInOrder(
        inputs.size(), jobs,
        [&](std::size_t i) {
            const Input &input = inputs[i];
            SgiCheck check;
            // A file that the check cannot finish still gets its line.
            try {
                // Nothing may escape from here: an exception leaving a thread's function ends the
                // whole process. bad_alloc is caught first because it is itself a std::exception.
                check = input.failure.empty() ? checkFile(*module, input.name) : unreadableFile(input.failure);
            } catch (const std::bad_alloc &) {
                check = unreadableFile("out of memory");
            } catch (const std::exception &e) {
                check = unreadableFile(e.what());
            }
            // The text lines show a readable name for standard input, while the JSON keeps the
            // name as given, "-".
            const std::string shown = input.name == "-" ? kStdin : input.name;
            return Outcome{check.verdict(), json ? checkJson(input.name, check) : checkLines(shown, check, verbose)};
        },
        [&](Outcome &outcome) {
            ++counts[static_cast<int>(outcome.verdict)];
            std::fputs(outcome.text.c_str(), stdout);
            // Flushed for each file so that a long run shows its progress. A failed write is not
            // noticed here but by finishStdout at the end.
            std::fflush(stdout);
        });
    // A lone file gets a summary only if the walk skipped something. A walk that finds nothing but
    // skips some prints "0 files: ..."; an empty folder prints nothing and exits with 0.
    if ((inputs.size() > 1 || skipped.total() != 0) && !json) {
        const std::string skips = skipped.total() == 0 ? "" : "; skipped " + skippedText(skipped, "not SGI");
        std::printf("%llu file%s: %llu OK, %llu WARN, %llu FAIL%s\n",
                    static_cast<unsigned long long>(inputs.size()), inputs.size() == 1 ? "" : "s",
                    static_cast<unsigned long long>(counts[0]), static_cast<unsigned long long>(counts[1]),
                    static_cast<unsigned long long>(counts[2]), skips.c_str());
    }

    // With 290 OK, 8 WARN and 0 FAIL the status is 0, or 1 under --strict.
    const bool failed = counts[static_cast<int>(Verdict::Fail)] > 0 ||
                        (strict && counts[static_cast<int>(Verdict::Warn)] > 0);
    return finishStdout(failed ? 1 : 0);
}

} // namespace sgitool
