// sgitool info: what the module's probe reports of each SGI file, then the
// facts of the header that sgitool reads itself.
#include <cstdio>

#include "common/console.h"
#include "common/report.h"
#include "formats/sgi_read.h"
#include "sgitool/command.h"
#include "sgitool/option_docs.h"

namespace sgitool {

// Its usage lines and option list are made from its table (option_docs.h).
const char kHelpInfoText[] =
    "<usage>\n"
    "\n"
    "Probes each file with the module and prints what it reports:\n"
    "\n"
    "  file: NAME\n"
    "  format: 142 (verbatim) or 143 (run-length)\n"
    "  width: / height: / bits per pixel: (8, 24 or 32 for loadable files)\n"
    "  size: bytes of a bitmap with rows padded to 4 bytes\n"
    "  compression: None or Run Length\n"
    "  view perspective: 2 (row 0 is the bottom row)\n"
    "  color order: 0 (red, green, blue, alpha)\n"
    "\n"
    "then what sgitool itself reads from the file's header, which the probe\n"
    "does not report:\n"
    "\n"
    "  read by sgitool from the header:\n"
    "  bytes per sample: 1 or 2\n"
    "  channels: 1 to 4 (as stored)\n"
    "  name: the image name of the header, where it holds one\n"
    "  rows ending with a terminating zero: N of M (run-length files only)\n"
    "  read by: the module (one byte a sample, 1, 3 or 4 channels), or\n"
    "           sgitool's own reader (2 channels, 2 bytes a sample, ...)\n"
    "\n"
    "with a blank line between files. FILE may be - (standard input), a FIFO\n"
    "or a device: it is read once, into a temporary file in TMPDIR. Before the\n"
    "module is called sgitool checks the file itself, so that a file that is\n"
    "missing, unreadable, a directory, empty, not an SGI file, cut within its\n"
    "header or larger than the module reads (32767) is named with that exact\n"
    "reason; what only the module can tell follows with its status. A file\n"
    "that fails is named on stderr; the other files are still probed and the\n"
    "exit status is 1.\n"
    "\n"
    "<options>\n";

// The text is completed once and held in a static string, so the pointer stays valid for as long
// as the program runs.
const char *infoHelp() {
    static const std::string help = withOptionDocs("info", kHelpInfoText);
    return help.c_str();
}

// info has no options of its own, hence the empty table that the name list options are added to.
// The last argument is left at null, so --files-from works alone here, whereas load ties it to -o.
const std::vector<OptionSpec> &infoOptions() {
    static const std::vector<OptionSpec> table =
        withNameListOptions({}, "the FILEs named in LIST as well, one a line (- reads standard input), for more "
                                "files than a command line holds (see sgitool help load)");
    return table;
}

namespace {

// The lines info adds after the probe's: the header's own facts.
void printHeaderFacts(std::FILE *out, const std::string &path, const SgiHeaderFacts &facts) {
    printText(out, "read by sgitool from the header:\nbytes per sample: %d\nchannels: %u\n",
              facts.bytesPerSample, static_cast<unsigned>(facts.channels));
    // A header without an image name gets no line at all, rather than an empty one.
    if (!facts.name.empty()) {
        // Control characters would break the line: each is shown as ?.
        std::string name = facts.name;
        // Works on a copy, as the facts are const. The cast matters where char is signed: a byte
        // 0xE9 would be -23, below 0x20, and be replaced, although bytes from 0x80 up are meant to
        // pass unchanged.
        for (char &c : name)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        printText(out, "name: %s\n", name.c_str());
    }
    // Storage 1 is run-length; verbatim rows have no terminator to count.
    if (facts.storage == 1) {
        // Opens the file again by path, so the caller must pass the staged path and keep the
        // staged input alive until this returns.
        const RowEnds ends = runLengthRowEnds(path, facts);
        printText(out, "rows ending with a terminating zero: %llu of %llu%s\n",
                  static_cast<unsigned long long>(ends.terminated), static_cast<unsigned long long>(ends.rows),
                  ends.complete ? "" : " (some rows could not be read)");
    }
    // Which reader `load` takes the file with.
    printText(out, "read by: %s\n", readerName(facts).c_str());
}

} // namespace

// Takes the files one after another and goes on past a failure, so one bad file costs only its own
// report and turns the exit status to 1.
int commandInfo(const std::vector<std::string> &args, const std::string &modulePath) {
    const char *const kHelpInfo = infoHelp();
    Options options;
    // Only -1 means go on. 0 is an end too, after the help was printed, so the test is for >= 0
    // and not for a nonzero value.
    if (const int ended = readOptions(args, infoOptions(), kHelpInfo, &options); ended >= 0) return ended;
    std::vector<std::string> files;
    if (const int ended = readFileNames(options, kHelpInfo, "info needs at least one FILE", &files); ended >= 0)
        return ended;
    // Opened only once the command line has been accepted, so --help and usage errors do not
    // depend on a module being there.
    auto module = openModule(modulePath);
    if (!module) return 1;
    bool failed = false, printed = false;
    for (const std::string &name : files) {
        // Declared inside the loop so that no facts or failure text carry over from the file
        // before.
        StagedInput staged;
        SgiHeaderFacts facts;
        std::string failure;
        if (!checkSgiInput(name, staged, &facts, &failure)) {
            // The failure already begins with the name of the file, so only the program's name is
            // put before it.
            printText(stderr, "%s: %s\n", kProgram, failure.c_str());
            failed = true;
            continue;
        }
        ImageFileInfo info{};
        // The module opens the staged path, not the name: "-" is no file to open, and a FIFO can
        // be read only once.
        std::int32_t status = toolkit::probeFile(*module, staged.path().c_str(), &info);
        if (status != STATUS_OK) {
            reportStatus(kProgram, name == "-" ? kStdin : name, status);
            failed = true;
            continue;
        }
        // The blank line goes before a report, and only when one was printed earlier. With three
        // files of which the second fails, the output is the first report, one blank line and the
        // third.
        if (printed) putText(stdout, "\n");
        // Given the name from the command line, so that a temporary file's path does not appear in
        // the report.
        printInfo(stdout, name, info);
        printHeaderFacts(stdout, staged.path(), facts);
        printed = true;
    }
    // Even when every file was probed, the status is a failure if standard output could not be
    // written.
    return finishStdout(failed ? 1 : 0);
}

} // namespace sgitool
