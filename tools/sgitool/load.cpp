// sgitool load: SGI files to PAM, PGM, PPM or PNG, one file and its OUT
// (or standard output), or many into a folder.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/messages.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "formats/netpbm.h"
#include "formats/png.h"
#include "files/names.h"
#include "formats/sniff.h"
#include "sgitool/command.h"
#include "sgitool/damage.h"

namespace sgitool {

const char kHelpLoad[] =
    "usage: sgitool load [--to png|pam|ppm|pgm] [--png-level N] [--force] [--lenient] [-q]\n"
    "                    FILE OUT\n"
    "       sgitool load [--to png|pam|ppm|pgm] [--png-level N] [--force] [--lenient] [-q]\n"
    "                    [--keep-ext] -o DIR [-j N] [--files-from LIST [-0]] FILE...\n"
    "\n"
    "Loads the SGI file FILE (verbatim or run-length, 8, 24 or 32 bits per\n"
    "pixel) and writes OUT, chosen by its extension or by --to:\n"
    "\n"
    "  .pam  P7, TUPLTYPE GRAYSCALE, RGB or RGB_ALPHA, as the file has them\n"
    "  .pgm  P5: colour becomes grey by the toolkit's luma,\n"
    "        (77 R + 150 G + 29 B + 128) >> 8; alpha is dropped\n"
    "  .ppm  P6: grey is copied into red, green and blue; alpha is dropped\n"
    "  .png  any of them\n"
    "\n"
    "Dropping alpha is noted in one line on stderr (-q silences such notes).\n"
    "An OUT whose extension names none of these is a wrong command line (exit\n"
    "2) unless --to names the kind; an extension that names another kind than\n"
    "--to is one too. OUT - writes PAM to standard output, or the kind --to\n"
    "names (PNG too). A device or a FIFO as OUT is written where it is, so\n"
    "that --to pam FILE /dev/null decodes FILE and writes nothing. FILE -\n"
    "reads standard input; FILE may also be a FIFO or a device (read once,\n"
    "into a temporary file in TMPDIR).\n"
    "\n"
    "With -o DIR every FILE is loaded, and each goes to DIR plus the FILE's\n"
    "path made relative (no leading /, no . or .. parts), with the extension\n"
    "--to names (png by default) in place of its own; folders are made as\n"
    "needed. Inputs that would write the same file (a.rgb and a.bw both\n"
    "a.png) are named, each such set in one line before anything is loaded,\n"
    "and none of them is loaded (exit 1); --keep-ext writes a.rgb.png and\n"
    "a.bw.png instead.\n"
    "\n"
    "  --to KIND        png, pam, ppm or pgm (also --to=KIND)\n"
    "  --png-level N    1 (fastest) to 12 (smallest) (also --png-level=N); by\n"
    "                   default 1 for pictures of up to 4 MiB (1024 x 1024\n"
    "                   RGBA), 5 for larger ones. Above 9 the time grows far\n"
    "                   faster than the file shrinks: on a 4096 x 4096\n"
    "                   photograph 12 took 16 times as long as 5, for a file\n"
    "                   12 % smaller\n"
    "  --force          replace an OUT that is read-only\n"
    "  --lenient        convert a damaged FILE as the module loads it, with a\n"
    "                   warning (see below)\n"
    "  -q, --quiet      no notes (alpha dropped); failures and warnings are\n"
    "                   still named\n"
    "  -o DIR           the folder to write into (also -oDIR, for a DIR without\n"
    "                   . or /)\n"
    "  -j N             N files at once (by default one for each processor; also\n"
    "                   -jN)\n"
    "  --keep-ext       with -o: keep FILE's extension before the new one\n"
    "  --files-from LIST\n"
    "                   with -o: the FILEs named in LIST as well, one a line (-\n"
    "                   reads standard input), for more files than a command\n"
    "                   line holds: Windows takes 32767 characters, and a longer\n"
    "                   command line never reaches sgitool\n"
    "  -0, --null       LIST's names each end with a NUL (as find -print0 writes)\n"
    "\n"
    "While the files are loaded and stderr is a terminal, a line shows the\n"
    "progress; a summary line ends the run, and an interrupt clears the line\n"
    "and says how many files were done. A file that fails is named with the\n"
    "reason and the others go on; the exit status is then 1.\n"
    "\n"
    "FILE is checked as sgitool check checks it, beside the load. A damaged\n"
    "file (the check's findings plane-cut, table-cut, row-outside, packet-cut,\n"
    "row-short and row-long: missing planes or tables, rows outside the file,\n"
    "rows that decode to more or fewer samples than the width) is refused in\n"
    "one line naming the first finding and its place, and nothing is written:\n"
    "the module would load it with the bytes of earlier rows where rows are\n"
    "short, and other readers refuse it. sgitool check -v FILE lists every\n"
    "finding; --lenient writes what the module loads, with a warning line.\n"
    "\n"
    "PAM, PGM and PPM are written as the rows arrive, one row held at a\n"
    "time; PNG holds the whole picture. Every output file appears only when\n"
    "it is complete, in a temporary file (.sgitool-XXXXXX) beside it until\n"
    "then. An OUT that is FILE itself (through any link) is refused. An OUT\n"
    "that exists is replaced: a symbolic link is followed and its target\n"
    "replaced; the new file keeps the old one's mode and, where permitted, its\n"
    "owner and group; a read-only OUT is refused unless --force. OUT's other\n"
    "hard links keep the old contents: the new file is a file of its own. An\n"
    "OUT in a folder that takes no new file is written in place, once its new\n"
    "content is complete in TMPDIR.\n";

namespace {

// The rows as load takes them from the module: top row first (row height -
// 1), each once. take() is false for a row out of that order, which stops
// the load; complete() then tells whether the rows made the picture.
class RowOrder {
public:
    explicit RowOrder(std::int32_t height) : height_(height) {}
    bool take(std::int32_t rowNumber) {
        if (rowNumber != height_ - 1 - delivered_) {
            outOfOrder_ = true;
            return false;
        }
        ++delivered_;
        return true;
    }
    // False, with the reason for the input `in`, when a row came out of
    // order, the module failed (`status`) or rows are missing.
    bool complete(std::int32_t status, const std::string &in, std::string *failure) const {
        if (outOfOrder_) return fail(failure, in, "the module delivered its rows out of order");
        if (status != STATUS_OK) return failStatus(failure, in, status);
        if (delivered_ != height_)
            return fail(failure, in,
                        "the module delivered " + std::to_string(delivered_) + " of " + std::to_string(height_) +
                            " rows");
        return true;
    }

private:
    std::int32_t height_;
    std::int32_t delivered_ = 0;
    bool outOfOrder_ = false;
};

struct LoadSettings {
    FileKind kind = FileKind::Pam;
    int pngLevel = kDefaultPngLevel;
    bool force = false;   // replace a read-only OUT
    bool lenient = false; // convert a damaged file as the module loads it
};

// Loads the SGI file `in` into `outName` (standard output when "-") as
// the settings say; `note` takes the notes that -q silences, `warn` the
// warning of a damaged file converted with --lenient.
bool loadFile(const toolkit::FilterModule &module, const std::string &inName, const std::string &outName,
              const LoadSettings &settings, const Note &note, const Note &warn, std::string *failure) {
    const FileKind kind = settings.kind;
    const std::string outShown = outName == "-" ? kStdout : outName;
    const std::string in = inName == "-" ? kStdin : inName; // as messages name it
    StagedInput staged;
    SgiHeaderFacts facts;
    if (!checkSgiInput(inName, staged, &facts, failure)) return false;
    if (!staged.copied() && sameFile(inName, outName)) return fail(failure, outName, message::isInput(inName));
    const std::string path = staged.path(); // the name the module opens
    ImageFileInfo info{};
    std::int32_t status = toolkit::probeFile(module, path.c_str(), &info);
    if (status != STATUS_OK) return failStatus(failure, in, status);
    const std::int32_t width = info.width, height = info.height;
    const int channels = info.bitsPerPixel / 8;
    const bool loadable = info.bitsPerPixel == 8 || info.bitsPerPixel == 24 || info.bitsPerPixel == 32;
    if (const std::string refusal = loadable ? "" : channelsRefusal(facts.channels); !refusal.empty())
        return fail(failure, in, refusal);
    // What the module refuses once its header check has passed, named by
    // its field where sgitool finds it: true with the failure set.
    const auto refused = [&](std::int32_t result) {
        const std::string reason = result == STATUS_NOT_THIS_FORMAT ? loadRefusal(path, facts) : "";
        if (!reason.empty()) fail(failure, in, reason);
        return !reason.empty();
    };
    // PGM and PPM take what the file has as the toolkit converts it: grey
    // copied into colour, colour to its luma, alpha dropped.
    const int outChannels = !loadable ? 0 : kind == FileKind::Pgm ? 1 : kind == FileKind::Ppm ? 3 : channels;
    if (loadable && channels == 4 && outChannels != 4)
        note(std::string(kProgram) + ": " + outShown + ": a " + kindName(kind) +
             " file has no alpha; the alpha channel is dropped");
    const OutputFile::Options outOptions{settings.force};
    // The file is checked beside the module's load, and a damaged one is
    // refused before its output is kept; an output that goes out as it is
    // written (standard output, a device) waits for the check.
    DamageCheck damage;
    const bool streamed = kind != FileKind::Png && (outName == "-" || isStreamDevice(outName));
    damage.start(path, streamed);
    const auto moduleRefusal = [&] { return loadRefusal(path, facts); };
    if (streamed && !damage.accept(inName, moduleRefusal, settings.lenient, true, warn, failure)) return false;
    const auto sound = [&](std::int32_t result) {
        return streamed || damage.accept(inName, moduleRefusal, settings.lenient, result == STATUS_OK, warn, failure);
    };
    if (loadable && kind == FileKind::Png && (width == 0 || height == 0))
        return fail(failure, outShown, "a PNG file cannot hold an empty picture");

    // The descriptor as a host prepares it from the probe's answer; the
    // module rewrites it from the header as it loads.
    BitmapDesc desc{};
    desc.width = width;
    desc.height = height;
    desc.bitsPerPixel = info.bitsPerPixel;
    desc.viewPerspective = info.viewPerspective;
    desc.colorOrder = info.colorOrder;

    std::string error;
    OutputFile out;
    if (kind == FileKind::Png) {
        // A PNG needs the whole picture: the rows as the writer lays them
        // out, sized only when this process can hold them.
        PngPicture picture;
        if (loadable && !picture.make(width, height, channels, &error)) return fail(failure, in, error);
        RowOrder order(height);
        status = toolkit::loadRows(module, path.c_str(), desc,
                                   [&](const std::uint8_t *row, std::int32_t rowNumber, std::int32_t) -> std::int32_t {
                                       if (picture.height() == 0 || !order.take(rowNumber)) return 0;
                                       std::memcpy(picture.row(height - 1 - rowNumber), row, picture.stride());
                                       return 1;
                                   });
        if (!sound(status) || refused(status) || !order.complete(status, in, failure)) return false;
        if (!out.create(outName, outOptions, &error)) return fail(failure, outShown, error);
        if (!writePng(out, picture, settings.pngLevel)) {
            // A write that failed has kept the system's reason, which
            // commit() gives; any other failure is the writer's own.
            if (out.writeFailed() && !out.commit(&error)) return fail(failure, outShown, error);
            out.abandon();
            return fail(failure, outShown, "cannot write the PNG");
        }
        if (!out.commit(&error)) return fail(failure, outShown, error);
        return true;
    }

    // PAM and PNM rows go out as they come, top row first (row height - 1
    // first).
    if (!out.create(outName, outOptions, &error)) return fail(failure, outShown, error);
    const std::size_t stride = static_cast<std::size_t>(width) * outChannels;
    std::vector<std::uint8_t> converted(outChannels != channels ? stride : 0);
    bool writeFailed = false;
    if (loadable) {
        const std::string header = netpbmHeader(kind, width, height, outChannels);
        writeFailed = !out.write(header.data(), header.size());
    }

    RowOrder order(height);
    status = writeFailed ? STATUS_OK
                         : toolkit::loadRows(module, path.c_str(), desc,
                                             [&](const std::uint8_t *row, std::int32_t rowNumber,
                                                 std::int32_t) -> std::int32_t {
                                                 if (!order.take(rowNumber)) return 0;
                                                 if (!converted.empty()) {
                                                     toolkit::convertRow(row, channels, converted.data(),
                                                                         outChannels, width);
                                                     row = converted.data();
                                                 }
                                                 if (!out.write(row, stride)) {
                                                     writeFailed = true;
                                                     return 0;
                                                 }
                                                 return 1;
                                             });
    if (!sound(writeFailed ? STATUS_WRITE_FAILED : status)) return false; // `out` goes with its temporary file
    if (writeFailed) {
        // The writer kept the system's reason; commit() gives it and removes
        // the temporary file.
        out.commit(&error);
        return fail(failure, outShown, error);
    }
    if (refused(status) || !order.complete(status, in, failure)) return false;
    if (!out.commit(&error)) return fail(failure, outShown, error);
    return true;
}

// Made when the command runs, not before every command: the table is on
// the heap, and each command's start stays as small as it can be.
const std::vector<OptionSpec> &loadOptions() {
    static const std::vector<OptionSpec> table = withNameListOptions({
        {"--to", "to", nullptr, writtenKindNames()},
        {"--png-level", "png-level", nullptr, {}, kMinPngLevel, kMaxPngLevel},
        {"--force", "force", "yes", {}},
        {"--lenient", "lenient", "yes", {}},
        {"-q", "quiet", "yes", {}},
        {"--quiet", "quiet", "yes", {}},
        {"-o", "dir", nullptr, {}},
        {"-j", "jobs", nullptr, {}, 1, kMaxJobs},
        {"--keep-ext", "keep-ext", "yes", {}},
    });
    return table;
}

} // namespace

int commandLoad(const std::vector<std::string> &args, const std::string &modulePath) {
    Options options;
    if (const int ended = readOptions(args, loadOptions(), kHelpLoad, &options); ended >= 0) return ended;
    std::string error;
    const int jobs = jobsOf(options);
    LoadSettings settings;
    settings.pngLevel = std::stoi(options.get("png-level", std::to_string(kDefaultPngLevel)));
    settings.force = options.has("force");
    settings.lenient = options.has("lenient");

    if (options.has("dir")) {
        std::vector<std::string> names;
        if (const int ended = readFileNames(options, kHelpLoad, "load -o DIR needs at least one FILE", &names);
            ended >= 0)
            return ended;
        for (const std::string &name : names)
            if (name == "-") return usageError(kHelpLoad, "load -o DIR reads files by name, not standard input");
        const std::string to = options.get("to", "png");
        BatchPlan plan;
        if (!planBatch(names, options.get("dir", ""), "." + to, options.has("keep-ext"), &plan, &error))
            return usageError(kHelpLoad, error);
        auto module = openModule(modulePath);
        if (!module) return 1;
        const std::optional<FileKind> kind = writtenKindNamed(to);
        if (!kind) return usageError(kHelpLoad, "--to " + to + ": not a kind load writes");
        settings.kind = *kind;
        return runBatch(plan, jobs, [&](const BatchItem &item, const Note &batchNote, std::string *failure) {
            return loadFile(*module, item.input, item.output, settings, notesOf(options, batchNote), batchNote,
                            failure);
        });
    }

    const std::vector<std::string> &names = options.operands;
    if (names.size() < 2) return usageError(kHelpLoad, "load needs FILE and OUT (or -o DIR and FILE...)");
    if (names.size() > 2)
        return usageError(kHelpLoad, "load takes one FILE and one OUT (-o DIR takes many FILEs); " +
                                         std::to_string(names.size()) + " names given");
    if (const int ended = refuseBatchOptions(options, kHelpLoad); ended >= 0) return ended;
    const std::string &in = names[0], &outName = names[1];
    // OUT's kind: --to names it, else OUT's extension; standard output
    // takes PAM by default.
    const FileKind named = outName == "-" ? FileKind::Unknown : fileKind(outName);
    FileKind kind = outName == "-" ? FileKind::Pam : named;
    if (options.has("to")) {
        const std::optional<FileKind> to = writtenKindNamed(options.get("to", ""));
        if (!to) return usageError(kHelpLoad, "--to " + options.get("to", "") + ": not a kind load writes");
        kind = *to;
        if (writtenKind(named) && named != kind)
            return usageError(kHelpLoad, outName + " is named as a " + kindName(named) + " file, not the " +
                                             kindName(kind) + " file --to names");
    } else if (!writtenKind(kind)) {
        return usageError(kHelpLoad,
                          outName + ": cannot write this kind of file (use .pam, .pgm, .ppm or .png, or --to KIND)");
    }
    auto module = openModule(modulePath);
    if (!module) return 1;
    settings.kind = kind;
    std::string failure;
    return finishOne(
        loadFile(*module, in, outName, settings, notesOf(options, noteOnStderr), noteOnStderr, &failure), failure);
}

} // namespace sgitool
