// sgitool optimize: SGI files rewritten without loss into the smallest file
// that every reader takes, in place or into a folder.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "common/console.h"
#include "common/messages.h"
#include "common/status_text.h"
#include "files/descriptors.h"
#include "files/names.h"
#include "files/output_file.h"
#include "formats/sgi_facts.h"
#include "formats/sgi_terminate.h"
#include "formats/kinds.h"
#include "sgitool/batch_files.h"
#include "sgitool/command.h"
#include "sgitool/job_memory.h"
#include "sgitool/option_docs.h"
#include "sgitool/sgi_input.h"

namespace sgitool {

// Its usage lines and option list are made from its table (option_docs.h).
const char kHelpOptimizeText[] =
    "<usage>\n"
    "\n"
    "Rewrites each SGI FILE, without losing a sample or a header field, into\n"
    "the smallest file every reader takes: run-length rows each ending with a\n"
    "terminating zero and rows with the same bytes stored once, or verbatim\n"
    "planes where they are smaller; the header (name, pixel range, colour-map\n"
    "kind, dimension) as it was but for the storage byte. The new file is\n"
    "loaded through the module and its pixels held to FILE's before it takes\n"
    "FILE's place, and it does only when it is smaller: a file is never made\n"
    "larger. In place, the new file is made beside FILE and renamed over it, so\n"
    "that an interrupt or a failure leaves FILE as it was; FILE keeps its mode,\n"
    "owner and group, and a read-only FILE is left alone unless --force.\n"
    "\n"
    "Each file's line on stderr gives its bytes before and after; a summary\n"
    "ends the run. A FILE that is damaged (see sgitool check) or that the\n"
    "module does not load exactly (two bytes a sample, channels other than 1,\n"
    "3 or 4) is left untouched, named with the reason, and the exit status is\n"
    "then 1.\n"
    "\n"
    "<options>\n";

// Built once, on the first call, and kept in a static, because the returned pointer leads into
// that string: it stays valid for the rest of the run, and later calls give the same one.
const char *optimizeHelp() {
    static const std::string help = withOptionDocs("optimize", kHelpOptimizeText);
    return help.c_str();
}

namespace {

// The length of an SGI header; what the storage needs (row tables or planes) starts right after
// it. The same number sizes the header copied from the old file to the new one and is the fixed
// part of the verbatim size in optimizeFile().
constexpr std::size_t kHeaderBytes = 512;

// What the command line asks of every file; filled in once by commandOptimize() and only read
// while the files are worked on.
struct OptimizeSettings {
    // The candidate is still made, measured and loaded back, so that the reported saving is real;
    // only the commit is left out.
    bool dryRun = false;
    bool force = false;
    // True without -o. It decides what becomes of a file that cannot be made smaller: nothing in
    // place, a plain copy under DIR.
    bool inPlace = true;
};

// Bytes before and after, over every file.
struct Totals {
    // Atomic because several files may be worked on at once (-j), each adding its own sizes. A
    // file that fails adds to neither, so the two sums cover the same files.
    std::atomic<std::uint64_t> before{0}, after{0};
    // Together these count the files that went through; commandOptimize() prints no summary when
    // both are zero.
    std::atomic<int> smaller{0}, unchanged{0};
};

// A name that cannot be looked up gives 0, the same as an empty file. optimizeFile() therefore
// does not go by this number alone: it loads the candidate back before keeping it.
std::uint64_t sizeOfFile(const std::string &path) {
    struct stat st;
    return statName(path, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// "80.0 %" of `before`.
std::string share(std::uint64_t after, std::uint64_t before) {
    char text[32];
    // An empty `before` counts as 100 %, which avoids dividing by zero. The product is made in
    // floating point, so 800 of 1000 gives "80.0 %" where whole numbers would lose the decimals.
    std::snprintf(text, sizeof text, "%.1f %%", before == 0 ? 100.0 : 100.0 * static_cast<double>(after) / before);
    return text;
}

// The module's file of `bitmap` in the storage `format` at `path`, its
// run-length rows terminated and stored once, its header `header` but for
// the storage byte; false with the reason.
bool writeCandidate(const toolkit::FilterModule &module, const std::string &path, toolkit::Bitmap &bitmap,
                    std::int32_t format, const std::uint8_t *header, std::string *error) {
    // Cleared first, so that a failure that sets no errno is not explained with one left over from
    // an earlier call.
    errno = 0;
    // The bitmap's own depth is asked for, so that saving changes no channel and no sample size.
    const std::int32_t status = toolkit::saveBitmap(module, path.c_str(), bitmap, bitmap.desc.bitsPerPixel, format);
    // Only a failed create or write has a system reason worth adding; for any other status 0 is
    // passed in place of an unrelated errno.
    if (status != STATUS_OK) {
        *error = describeStatus(status, status == STATUS_WRITE_FAILED || status == STATUS_CREATE_FAILED ? errno : 0);
        return false;
    }
    // Verbatim planes have no packets to terminate and no row tables to share rows through, so
    // only run-length files take this step. It has to come before the caller measures the file, as
    // it changes the size.
    if (format == SGI_RLE_FORMAT_ID && !terminateInPlace(path, IdenticalRows::StoredOnce, error)) return false;
    std::uint8_t head[kHeaderBytes];
    std::copy(header, header + kHeaderBytes, head);
    // Byte 2 of an SGI header is the storage: 1 for run-length, 0 for verbatim. It must follow
    // what was just written, not the old file, whose storage may have been the other one.
    head[2] = format == SGI_RLE_FORMAT_ID ? 1 : 0;
    // Written last and over the whole header, so that whatever the module and terminateInPlace()
    // put there gives way to the old fields.
    const int fd = openForUpdate(path);
    bool written = fd >= 0 && writeAt(fd, 0, head, sizeof head);
    // A close can be the first to report that earlier written bytes did not reach the disk, so its
    // failure counts as a failed write.
    if (fd >= 0 && closeDescriptor(fd) != 0) written = false;
    if (!written) *error = message::withSystemReason(message::kCannotWrite);
    return written;
}

// Copies the file `from` into `out` as it is.
bool copyInto(const std::string &from, OutputFile &out, std::string *error) {
    const int fd = openForReading(from);
    if (fd < 0) return *error = message::withSystemReason(message::kCannotOpen), false;
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    long long n = 0;
    // Three ways out: 0 at the end of the file, a negative count when reading fails, and a
    // positive one when out.write() fails. The last goes on to out.commit(), whose answer is then
    // the result.
    while ((n = readSome(fd, buffer.data(), buffer.size())) > 0)
        if (!out.write(buffer.data(), static_cast<std::size_t>(n))) break;
    // Taken before the descriptor is closed, since closing may set errno anew.
    const int reason = errno;
    closeDescriptor(fd);
    if (n < 0) return *error = message::withSystemReason("cannot read the file", reason), false;
    return out.commit(error);
}

// Checks the input, writes a run-length candidate and, if that does not beat plain planes, a
// verbatim one, loads the candidate back, and only then commits it. Each early return comes before
// a commit, so a failure leaves the file under `outName` as it was. The totals are touched only
// once the candidate has passed the pixel comparison.
bool optimizeFile(const toolkit::FilterModule &module, const std::string &in, const std::string &outName,
                  const OptimizeSettings &settings, const Note &note, Totals &totals, std::string *failure) {
    if (in == "-") return fail(failure, kStdin, "optimize rewrites files by name, not standard input");
    StagedInput staged;
    SgiHeaderFacts facts;
    if (!checkSgiInput(in, staged, &facts, failure)) return false;
    // Input that had to be copied before it could be read has no file of its own that a smaller
    // one could replace.
    if (staged.copied()) return fail(failure, in, "not a regular file: optimize rewrites files");
    if (facts.bytesPerSample != 1)
        return fail(failure, in,
                    "2 bytes a sample: the module loads them as 8 bits, and optimize keeps every sample; "
                    "left as it is");
    // Never lenient: a damaged file is left as it is.
    toolkit::Bitmap original;
    if (!loadSgiBitmap(module, staged.path(), staged.size(), in, false, note, original, failure)) return false;
    std::uint8_t header[kHeaderBytes];
    {
        // Read from the file itself, not rebuilt from the loaded picture, so that the name, the
        // pixel range and the other fields carry over byte for byte.
        const int fd = openForReading(staged.path());
        const bool read = fd >= 0 && readAt(fd, 0, header, sizeof header);
        if (fd >= 0) closeDescriptor(fd);
        if (!read) return fail(failure, in, message::withSystemReason("cannot read the file"));
    }
    const std::uint64_t before = static_cast<std::uint64_t>(staged.size());
    // The verbatim size follows from the dimensions, with no file written: 256 x 256 with 3
    // channels is 512 + 196608 = 197120 bytes. The width is widened to 64 bits before multiplying,
    // because 65535 x 65535 x 4 does not fit in 32.
    const std::uint64_t verbatim =
        kHeaderBytes + std::uint64_t{static_cast<std::uint32_t>(original.desc.width)} *
                           static_cast<std::uint32_t>(original.desc.height) * original.channels();

    std::string error;
    OutputFile out;
    const OutputFile::Options options{settings.force, true};
    if (!out.create(outName, options, &error)) return fail(failure, outName, error);
    // Run-length goes first because its size is known only once it is written, while the verbatim
    // size is already at hand to hold it against.
    std::int32_t format = SGI_RLE_FORMAT_ID;
    if (!writeCandidate(module, out.reopenName(), original, format, header, &error))
        return fail(failure, outName, error);
    std::uint64_t after = sizeOfFile(out.reopenName());
    // A tie goes to the planes. Tiny pictures end here too: 4 x 4 grey is 528 bytes verbatim,
    // while run-length needs 512 and 32 for its row tables before any packet.
    if (after >= verbatim) {
        // Noise: the planes as they are take less.
        out.abandon();
        // Also read further down, where it names the storage in the file's line.
        format = SGI_VERBATIM_FORMAT_ID;
        if (!out.create(outName, options, &error) ||
            !writeCandidate(module, out.reopenName(), original, format, header, &error))
            return fail(failure, outName, error);
        after = sizeOfFile(out.reopenName());
    }
    // The new file loads to the same pixels, or it is not kept.
    toolkit::Bitmap again;
    // Done on the uncommitted file, while the old one is still in place. The depth is compared
    // besides the bytes, since equal bytes at another depth are another picture.
    if (toolkit::loadBitmap(module, out.reopenName().c_str(), again) != STATUS_OK ||
        again.pixels != original.pixels || again.desc.bitsPerPixel != original.desc.bitsPerPixel)
        return fail(failure, in, "the rewritten file does not load to the same pixels; left as it is");

    // Strictly smaller: a candidate of equal size is dropped and the file stays untouched.
    const bool smaller = after < before;
    totals.before += before;
    // A file that stays as it is counts with its old size on both sides. With one file going from
    // 1000 to 800 bytes and another staying at 500, the summary says 1500 to 1300 (86.7 %).
    totals.after += smaller ? after : before;
    ++(smaller ? totals.smaller : totals.unchanged);
    const std::string kind = format == SGI_RLE_FORMAT_ID ? "run-length" : "verbatim";
    note(std::string(kProgram) + ": " + in + ": " +
         (smaller ? std::to_string(before) + " to " + std::to_string(after) + " bytes (" + share(after, before) +
                        ", " + kind + ")" + (settings.dryRun ? ", not written (--dry-run)" : "")
                  : std::to_string(before) + " bytes, none smaller (" + kind + ": " + std::to_string(after) +
                        ")"));
    // Leaves before any commit, and with -o before the plain copy as well.
    if (settings.dryRun) return true;
    if (smaller) {
        if (!out.commit(&error)) return fail(failure, outName, error);
        return true;
    }
    // The candidate is given up before `out` is created anew for the copy below.
    out.abandon();
    if (settings.inPlace) return true;
    // Into a folder, the file as it was.
    if (!out.create(outName, OutputFile::Options{settings.force, false}, &error) ||
        !copyInto(staged.path(), out, &error))
        return fail(failure, outName, error);
    return true;
}

} // namespace

// The table is static because usageItems() hands out pointers to its rows. A row with a `.value`
// is a flag that sets its key to that text; one without, such as -o or -j, takes its value from
// the command line. `.with` ties --keep-ext to -o in the usage lines.
const std::vector<OptionSpec> &optimizeOptions() {
    static const std::vector<OptionSpec> table = withNameListOptions(
        {
            {.name = "--dry-run",
             .key = "dry-run",
             .value = "yes",
             .help = "report what would be saved, and change nothing"},
            {.name = "--force", .key = "force", .value = "yes", .help = "rewrite a FILE that is read-only"},
            {.name = "-q",
             .key = "quiet",
             .value = "yes",
             .alias = "--quiet",
             .help = "no line for each file, no summary; failures are still named"},
            {.name = "--keep-ext",
             .key = "keep-ext",
             .value = "yes",
             .help = "with -o: keep FILE's extension before .sgi",
             .with = "-o"},
            {.name = "-o",
             .key = "dir",
             .valueName = "DIR",
             .help = "write each result under DIR instead (FILE's path made relative, as load -o writes), FILE "
                     "itself when nothing is smaller (also -oDIR, for a DIR without . or /)"},
            {.name = "-j",
             .key = "jobs",
             .min = 1,
             .max = kMaxJobs,
             .valueName = "N",
             .help = "N files at once (by default one for each processor; also -jN)"},
            {.name = "-r",
             .key = "recursive",
             .value = "yes",
             .help = "a FILE that is a folder stands for every SGI file under it, told by its first two bytes, as "
                     "for check -r"},
        },
        "the FILEs named in LIST as well, one a line (- reads standard input)");
    return table;
}

int commandOptimize(const std::vector<std::string> &args, const std::string &modulePath) {
    const char *const kHelpOptimize = optimizeHelp();
    Options options;
    // A result of 0 or more is an exit status: the command line has already been answered and the
    // command ends. A negative one means go on; planFiles() below is read the same way.
    if (const int ended = readOptions(args, optimizeOptions(), kHelpOptimize, &options); ended >= 0) return ended;
    OptimizeSettings settings;
    settings.dryRun = options.has("dry-run");
    settings.force = options.has("force");
    settings.inPlace = !options.has("dir");
    if (settings.inPlace && options.has("keep-ext")) return usageError(kHelpOptimize, "--keep-ext goes with -o DIR");
    BatchPlan plan;
    if (const int ended = planFiles(options, kHelpOptimize, "optimize", startsAsSgi, "not SGI",
                                    "." + extensionOf(FileKind::Sgi), &plan);
        ended >= 0)
        return ended;
    // Opened after the options and the plan, so that a mistake on the command line is answered
    // first, and only once: all files share this module.
    auto module = openModule(modulePath);
    if (!module) return 1;
    Totals totals;
    const int status =
        runBatch(plan, jobsOf(options), [&](const BatchItem &item, const Note &note, std::string *failure) {
            return optimizeFile(*module, item.input, item.output, settings, notesOf(options, note), totals,
                                failure);
        },
        // The picture as loaded and as loaded again from the new file.
        [](const BatchItem &item) { return 2 * saveMemory(item.input); }, options.has("quiet"));
    // Left out when no file went through, as there would be no sizes to sum up. The exit status
    // comes from runBatch(), not from these totals.
    if (!options.has("quiet") && totals.smaller + totals.unchanged > 0)
        printText(stderr, "%s: %s bytes to %s (%s): %d smaller, %d none smaller%s\n", kProgram,
                  std::to_string(totals.before).c_str(), std::to_string(totals.after).c_str(),
                  share(totals.after, totals.before).c_str(), totals.smaller.load(), totals.unchanged.load(),
                  settings.dryRun ? "; nothing written (--dry-run)" : "");
    return status;
}

} // namespace sgitool
