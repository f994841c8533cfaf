// sgitool load: SGI files to the kinds formats/kinds.h says load writes,
// one file and its OUT (or standard output), or many into a folder.
#include <memory>
#include <string>
#include <vector>

#include "common/messages.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "formats/kinds.h"
#include "formats/png.h"
#include "formats/sgi_salvage.h"
#include "formats/sgi_read.h"
#include "formats/writer.h"
#include "files/names.h"
#include "formats/sniff.h"
#include "sgitool/batch_files.h"
#include "sgitool/command.h"
#include "sgitool/damage.h"
#include "sgitool/job_memory.h"
#include "sgitool/option_docs.h"

namespace sgitool {

// Its usage lines and option list are made from its table, its lists of
// kinds from the table of kinds (option_docs.h).
const char kHelpLoadText[] =
    "<usage>\n"
    "\n"
    "Loads the SGI file FILE (verbatim or run-length, any number of channels,\n"
    "one or two bytes a sample) and writes OUT, chosen by its extension or by\n"
    "--to:\n"
    "\n"
    "<load-table>\n"
    "\n"
    "Files of one byte a sample and 1, 3 or 4 channels are read by the module;\n"
    "every other layout (grey and alpha, 5 channels or more, 2 bytes a sample)\n"
    "by sgitool's own reader, with the codec's run-length decoder (info and\n"
    "check -v say which). PGM, PPM and TGA take 8-bit samples: 16-bit ones are\n"
    "rounded to 8 bits, (v + 128) / 257. A file of 5 channels or more is\n"
    "refused for any kind but PAM. Dropping alpha and rounding 16-bit samples\n"
    "are noted in one line on stderr (-q silences such notes).\n"
    "An OUT whose extension names none of these is a wrong command line (exit\n"
    "2) unless --to names the kind; an extension that names another kind than\n"
    "--to is one too. OUT - writes PAM to standard output, or the kind --to\n"
    "names (PNG too). A device or a FIFO as OUT is written where it is, so\n"
    "that --to pam FILE /dev/null decodes FILE and writes nothing. FILE -\n"
    "reads standard input; FILE may also be a FIFO or a device (read once,\n"
    "into a temporary file in TMPDIR).\n"
    "\n"
    "With -o DIR every FILE is loaded, and each goes to DIR plus the FILE's\n"
    "path as given, with the extension --to names (png by default) in place of\n"
    "its own; folders are made as needed. A FILE named by an absolute path or\n"
    "one that climbs with .. goes by its path below the current folder when it\n"
    "lies there (-o out /work/a/b.rgb in /work writes out/a/b.png), and by its\n"
    "base name otherwise; on Windows no : reaches an output's name (C:a.rgb\n"
    "writes DIR/a.png, never a data stream). With -r a FILE that is a folder\n"
    "stands for every SGI file under it, told by its first two bytes, and each\n"
    "goes by its path below that folder (-r -o out textures writes\n"
    "textures/a/b.rgb to out/a/b.png). Inputs that would write the same file\n"
    "(a.rgb and a.bw both a.png) are named, each such set in one line before\n"
    "anything is loaded, and none of them is loaded (exit 1); --keep-ext\n"
    "writes a.rgb.png and a.bw.png instead.\n"
    "\n"
    "<options>\n"
    "\n"
    "While the files are loaded and stderr is a terminal, a line shows the\n"
    "progress (not with -q); a summary line ends the run (with -q only when a\n"
    "file failed), and an interrupt clears the line and says how many files\n"
    "were done. A file that fails is named with the reason and the others go\n"
    "on; the exit status is then 1. The files loaded at once together hold at\n"
    "most 2 GiB (960 MiB on Windows) as their headers foretell: a file waits\n"
    "for others to finish until it fits, and one that needs more runs alone.\n"
    "\n"
    "FILE is checked as sgitool check checks it, beside the load. A damaged\n"
    "file (the check's findings plane-cut, table-cut, row-outside, packet-cut,\n"
    "row-short, row-long, zero-literal and zero-run: missing planes or tables,\n"
    "rows outside the file, rows that decode to more or fewer samples than the\n"
    "width, samples after a packet of count 0 that only the module reads) is\n"
    "refused in one line naming the first finding and its place, and nothing\n"
    "is written: the module and other readers would not agree on its pixels.\n"
    "Bytes a table gives a row past its terminator are no damage (row-slack,\n"
    "a note). sgitool check -v FILE lists every\n"
    "finding. --lenient salvages such a file: every row whose stored bytes are\n"
    "whole in the file and sound as every reader decodes them, exactly; every\n"
    "other row zero (transparent where there is alpha); one line of warning\n"
    "says how many rows of how many were missing or damaged and where the\n"
    "damage begins, and the refusal says how many --lenient would salvage.\n"
    "\n"
    "<streamed> are written as the rows arrive, one row held at a\n"
    "time; <held> holds the whole picture. Every output file appears only when\n"
    "it is complete, in a temporary file (.sgitool-XXXXXX) beside it until\n"
    "then. An OUT that is FILE itself (through any link) is refused. An OUT\n"
    "that exists is replaced: a symbolic link is followed and its target\n"
    "replaced; the new file keeps the old one's mode and, where permitted, its\n"
    "owner and group; a read-only OUT is refused unless --force. OUT's other\n"
    "hard links keep the old contents: the new file is a file of its own. An\n"
    "OUT in a folder that takes no new file is written in place, once its new\n"
    "content is complete in TMPDIR and room for it is reserved (where the file\n"
    "system reserves none, OUT is refused); an interrupt waits for the copy.\n";

const char *loadHelp() {
    static const std::string help = withOptionDocs("load", kHelpLoadText);
    return help.c_str();
}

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
    bool pngReduce = false; // PNG: opaque RGBA as RGB, r = g = b as grey
    bool depth8 = false;    // 16-bit samples made 8-bit
    bool force = false;   // replace a read-only OUT
    bool lenient = false; // salvage a damaged file (sgi_salvage.h)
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
    if (facts.width == 0 || facts.height == 0) return fail(failure, in, message::noPixels(facts.width, facts.height));
    if (!staged.copied() && sameFile(inName, outName)) return fail(failure, outName, message::isInput(inName));
    const std::string path = staged.path(); // the name the module opens
    ImageFileInfo info{};
    std::int32_t status = toolkit::probeFile(module, path.c_str(), &info);
    if (status != STATUS_OK) return failStatus(failure, in, status);
    const std::int32_t width = info.width, height = info.height;
    // The module reads one byte a sample and 1, 3 or 4 channels; sgitool's
    // own reader every other layout (sgi_read.h).
    const bool own = !moduleReads(facts);
    const int channels = own ? static_cast<int>(facts.channels) : info.bitsPerPixel / 8;
    const int sampleBytes = own ? facts.bytesPerSample : 1;
    // What the module refuses once its header check has passed, named by
    // its field where sgitool finds it: true with the failure set.
    const auto refused = [&](std::int32_t result) {
        const std::string reason = result == STATUS_NOT_THIS_FORMAT ? loadRefusal(path, facts) : "";
        if (!reason.empty()) fail(failure, in, reason);
        return !reason.empty();
    };
    // The writer takes the file's channels or converts them as the toolkit
    // does: grey copied into colour, colour to its luma, alpha dropped; and
    // its samples, or makes 16-bit ones 8-bit.
    const std::unique_ptr<PictureWriter> writer =
        kindInfo(kind)->writer(WriterSettings{settings.pngLevel, settings.pngReduce});
    const int outChannels = writer->channelsFor(channels);
    const int outBytes = settings.depth8 ? 1 : writer->bytesFor(sampleBytes);
    if ((channels == 2 || channels == 4) && outChannels != 2 && outChannels != 4)
        note(std::string(kProgram) + ": " + outShown + ": a " + kindName(kind) +
             " file has no alpha; the alpha channel is dropped");
    // (Five channels and more are refused below, but for PAM.)
    if (sampleBytes == 2 && outBytes == 1 && !settings.depth8 && channels <= 4)
        note(std::string(kProgram) + ": " + outShown + ": the " + kindName(kind) +
             " file takes 8-bit samples; the 16-bit samples are rounded to 8 bits (PAM and PNG keep them)");
    const OutputFile::Options outOptions{settings.force};
    // The file is checked beside the module's load, and a damaged one is
    // refused before its output is kept; an output that goes out as it is
    // written (standard output, a device) waits for the check, and so does
    // --lenient, which salvages a damaged file instead (sgi_salvage.h).
    DamageCheck damage;
    const bool streamed = writer->streams() && (outName == "-" || isStreamDevice(outName));
    damage.start(path, streamed || settings.lenient);
    const bool salvaging = settings.lenient && !damage.damage().empty();
    const auto moduleRefusal = [&] { return loadRefusal(path, facts); };
    const auto salvaged = [&] { return salvageCount(path, facts, static_cast<std::uint64_t>(staged.size())); };
    const auto sound = [&] { return salvaging || damage.accept(inName, moduleRefusal, salvaged, failure); };
    if (streamed && !sound()) return false;
    if (const std::string refusal = writer->refusal(PictureShape{width, height, channels, sampleBytes});
        !refusal.empty())
        return fail(failure, outShown, refusal);
    const PictureShape shape{width, height, outChannels, outBytes};
    std::string error;
    SgiReader reader;
    SgiSalvage salvage;
    if (salvaging && !salvage.open(path, facts, static_cast<std::uint64_t>(staged.size()), &error))
        return fail(failure, in, error);
    if (own && !salvaging && !reader.open(path, facts, &error)) {
        // Damage, found by the check, is named first, as for the module.
        if (!sound()) return false;
        return fail(failure, in, error);
    }

    // The descriptor as a host prepares it from the probe's answer; the
    // module rewrites it from the header as it loads.
    BitmapDesc desc{};
    desc.width = width;
    desc.height = height;
    desc.bitsPerPixel = info.bitsPerPixel;
    desc.viewPerspective = info.viewPerspective;
    desc.colorOrder = info.colorOrder;

    // A writer that streams writes from its begin(), into an output made
    // before the rows come; one that holds the picture sizes it there (a
    // picture this process cannot hold fails the input) and writes only
    // at its end(), into an output made once the rows are sound.
    OutputFile out;
    if (writer->streams() && !out.create(outName, outOptions, &error)) return fail(failure, outShown, error);
    bool writeFailed = false;
    if (!writer->begin(shape, out, &error)) {
        if (!out.writeFailed()) return fail(failure, in, error);
        writeFailed = true;
    }
    std::vector<std::uint8_t> converted(!own && outChannels != channels ? static_cast<std::size_t>(width) * outChannels
                                                                        : 0);

    // Rows top row first (row height - 1 first).
    RowOrder order(height);
    std::string readFailure; // the own reader's
    if (own || salvaging) {
        SampleConversion conversion(sgiLayout(facts), outChannels, outBytes);
        status = STATUS_OK;
        for (std::int32_t y = height - 1; y >= 0 && !writeFailed; --y) {
            const std::uint8_t *row = salvaging ? salvage.next(&readFailure) : reader.next(&readFailure);
            if (row == nullptr) {
                status = STATUS_READ_FAILED;
                break;
            }
            writeFailed = !writer->row(conversion.convert(row));
        }
    } else if (!writeFailed) {
        status = toolkit::loadRows(module, path.c_str(), desc,
                                             [&](const std::uint8_t *row, std::int32_t rowNumber,
                                                 std::int32_t) -> std::int32_t {
                                                 if (!order.take(rowNumber)) return 0;
                                                 if (!converted.empty()) {
                                                     toolkit::convertRow(row, channels, converted.data(),
                                                                         outChannels, width);
                                                     row = converted.data();
                                                 }
                                                 if (!writer->row(row)) {
                                                     writeFailed = true;
                                                     return 0;
                                                 }
                                                 return 1;
                                             });
    }
    if (!streamed && !sound()) return false; // `out` goes with its temporary file
    if (writeFailed) {
        // The writer kept the system's reason; commit() gives it and removes
        // the temporary file.
        out.commit(&error);
        return fail(failure, outShown, error);
    }
    if ((own || salvaging) && status != STATUS_OK) return fail(failure, in, readFailure);
    if (!own && !salvaging && (refused(status) || !order.complete(status, in, failure))) return false;
    if (!writer->streams() && !out.create(outName, outOptions, &error)) return fail(failure, outShown, error);
    if (!writer->end(&error)) {
        // A write that failed has kept the system's reason, which commit()
        // gives; any other failure is the writer's own.
        if (out.writeFailed() && !out.commit(&error)) return fail(failure, outShown, error);
        out.abandon();
        return fail(failure, outShown, error);
    }
    if (!out.commit(&error)) return fail(failure, outShown, error);
    if (salvaging) warn(std::string(kProgram) + ": " + in + ": " + damage.salvaged(salvage.count()));
    return true;
}

// A --to that names no kind load writes (the option's choices are the
// table's, so that only a table without the kind's writer gets here).
std::string unknownTo(const Options &options) {
    return "--to takes " + wordList(loadToNames()) + ", not " + options.get("to", "");
}

} // namespace

// Made when the command runs, not before every command: the table is on
// the heap, and each command's start stays as small as it can be.
const std::vector<OptionSpec> &loadOptions() {
    static const std::vector<OptionSpec> table = withNameListOptions(
        {
            {.name = "--to", .key = "to", .choices = loadToNames(), .valueName = "KIND", .help = "<to> (also --to=KIND)"},
            {.name = "--png-level",
             .key = "png-level",
             .min = kMinPngLevel,
             .max = kMaxPngLevel,
             .valueName = "N",
             .help = "1 (fastest) to 12 (smallest) (also --png-level=N); by default 1 for pictures of up to 4 MiB "
                     "(1024 x 1024 RGBA), 5 for larger ones. Above 9 the time grows far faster than the file "
                     "shrinks: on a 4096 x 4096 photograph 12 took 16 times as long as 5, for a file 12 % smaller"},
            {.name = "--png-reduce",
             .key = "png-reduce",
             .value = "yes",
             .help = "PNG: write an RGBA picture that is opaque everywhere as RGB, and red = green = blue everywhere "
                     "as grey; by default the PNG file has the channels FILE stores, so that a texture saved back to "
                     "SGI keeps them"},
            {.name = "--depth",
             .key = "depth",
             .choices = {"8", "16"},
             .valueName = "N",
             .help = "8: round 16-bit samples to 8 bits, (v + 128) / 257, for every kind, without a note (also "
                     "--depth=8; 16, the default, keeps them in PAM and PNG)"},
            {.name = "--force", .key = "force", .value = "yes", .help = "replace an OUT that is read-only"},
            {.name = "--lenient",
             .key = "lenient",
             .value = "yes",
             .help = "salvage a damaged FILE: every sound row as stored, the others zero, with a warning (see "
                     "below)"},
            {.name = "-q",
             .key = "quiet",
             .value = "yes",
             .alias = "--quiet",
             .help = "no notes (alpha dropped); with -o, no progress line and no summary when every file is "
                     "loaded: nothing at all. Failures and warnings are still named, and a summary ends a run in "
                     "which a file failed"},
            {.name = "--keep-ext",
             .key = "keep-ext",
             .value = "yes",
             .help = "with -o: keep FILE's extension before the new one",
             .with = "-o"},
            {.name = "-o",
             .key = "dir",
             .valueName = "DIR",
             .help = "the folder to write into (also -oDIR, for a DIR without . or /)"},
            {.name = "-j",
             .key = "jobs",
             .min = 1,
             .max = kMaxJobs,
             .valueName = "N",
             .help = "up to N files at once, as memory allows (below; by default one for each processor; also -jN)",
             .with = "-o"},
            {.name = "-r",
             .key = "recursive",
             .value = "yes",
             .help = "with -o: a FILE that is a folder stands for the SGI files under it, in name order; links to "
                     "folders are not followed, FIFOs and devices not opened, and a line says what was skipped; a "
                     "folder that cannot be read fails",
             .with = "-o"},
        },
        "with -o: the FILEs named in LIST as well, one a line (- reads standard input), for more files than a "
        "command line holds: Windows takes 32767 characters, and a longer command line never reaches sgitool",
        "-o");
    return table;
}

int commandLoad(const std::vector<std::string> &args, const std::string &modulePath) {
    const char *const kHelpLoad = loadHelp();
    Options options;
    if (const int ended = readOptions(args, loadOptions(), kHelpLoad, &options); ended >= 0) return ended;
    std::string error;
    const int jobs = jobsOf(options);
    LoadSettings settings;
    settings.pngLevel = std::stoi(options.get("png-level", std::to_string(kDefaultPngLevel)));
    settings.pngReduce = options.has("png-reduce");
    settings.depth8 = options.get("depth", "16") == "8";
    settings.force = options.has("force");
    settings.lenient = options.has("lenient");

    if (options.has("dir")) {
        const KindInfo *to = kindNamedTo(options.get("to", kindInfo(kLoadFolderKind)->to));
        if (to == nullptr) return usageError(kHelpLoad, unknownTo(options));
        BatchPlan plan;
        if (const int ended = planFiles(options, kHelpLoad, "load", startsAsSgi, "not SGI",
                                        "." + extensionOf(to->kind), &plan);
            ended >= 0)
            return ended;
        auto module = openModule(modulePath);
        if (!module) return 1;
        settings.kind = to->kind;
        return runBatch(plan, jobs, [&](const BatchItem &item, const Note &batchNote, std::string *failure) {
            return loadFile(*module, item.input, item.output, settings, notesOf(options, batchNote), batchNote,
                            failure);
        }, [&](const BatchItem &item) { return loadMemory(item.input, settings.kind); }, options.has("quiet"));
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
    FileKind kind = outName == "-" ? kLoadStdoutKind : named;
    if (options.has("to")) {
        const KindInfo *to = kindNamedTo(options.get("to", ""));
        if (to == nullptr) return usageError(kHelpLoad, unknownTo(options));
        kind = to->kind;
        if (loadWrites(named) && named != kind)
            return usageError(kHelpLoad, outName + " is named as a " + kindName(named) + " file, not the " +
                                             kindName(kind) + " file --to names");
    } else if (!loadWrites(kind)) {
        return usageError(kHelpLoad,
                          outName + ": cannot write this kind of file (use " + loadExtensionList() + ", or --to KIND)");
    }
    auto module = openModule(modulePath);
    if (!module) return 1;
    settings.kind = kind;
    std::string failure;
    return finishOne(
        loadFile(*module, in, outName, settings, notesOf(options, noteOnStderr), noteOnStderr, &failure), failure);
}

} // namespace sgitool
