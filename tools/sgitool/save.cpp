// sgitool save: pictures of the kinds sgitool reads to SGI files, one file
// and its OUT, or many into a folder.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/status_text.h"
#include "files/descriptors.h"
#include "files/input_file.h"
#include "files/names.h"
#include "files/output_file.h"
#include "formats/image_rows.h"
#include "formats/kinds.h"
#include "formats/png.h"
#include "formats/sgi_facts.h"
#include "formats/sgi_terminate.h"
#include "formats/sgi_write.h"
#include "formats/sniff.h"
#include "sgitool/batch_files.h"
#include "sgitool/command.h"
#include "sgitool/damage.h"
#include "sgitool/job_memory.h"
#include "sgitool/option_docs.h"
#include "sgitool/sgi_input.h"

namespace sgitool {

// Its usage lines and option list are made from its table, its lists of
// kinds from the table of kinds (option_docs.h).
const char kHelpSaveText[] =
    "<usage>\n"
    "\n"
    "Reads IN (PAM, PBM, PGM, PPM or PNM, binary or plain, of any maxval;\n"
    "PNG, JPEG, BMP, TGA or SGI) and saves it as the SGI file OUT. IN's kind is\n"
    "told by its first bytes; its extension only breaks ties (TGA has no\n"
    "signature), and when the two disagree a line on stderr says so. A kind\n"
    "that sgitool does not read is named (a GIF file). IN - reads standard\n"
    "input; IN may also be a FIFO or a device (read once, into a temporary\n"
    "file in TMPDIR).\n"
    "\n"
    "An SGI file as IN is read as sgitool load reads it (two bytes a sample\n"
    "and grey and alpha by sgitool's own reader, kept in the new file) and\n"
    "saved anew: to change its storage or depth (save --verbatim old.rgb\n"
    "new.rgb), or to give an old file's rows their terminators. A damaged one\n"
    "is refused as load refuses it (see sgitool help load), or salvaged with\n"
    "--lenient.\n"
    "\n"
    "Run-length rows end with a terminating zero packet: the module writes\n"
    "the file, and sgitool gives each row a zero byte where the file lies\n"
    "(the tables moved on), for netpbm's sgitopnm and Pillow refuse rows\n"
    "without one; rows with the same bytes (a flat sky, an alpha channel all\n"
    "255) are then stored once, every table entry naming the one copy, which\n"
    "every reader takes. The pixels are the same: the module's decoder skips\n"
    "the terminator. --exact writes the module's file as it is, byte for byte\n"
    "what a host's save through the module gives, which those readers refuse.\n"
    "Verbatim files are the module's.\n"
    "\n"
    "The file keeps the input's layout. 16-bit samples (PNG; PAM, PGM and PPM\n"
    "of a maxval above 255, scaled to 65535) are saved as two bytes a sample\n"
    "and grey with alpha (PNG, PAM) as two channels, which the module does not\n"
    "write: sgitool writes those files itself, over the module's row encoding,\n"
    "their run-length rows terminated and shared as above. Readers of them,\n"
    "as measured: netpbm's sgitopnm and OpenImageIO read every layout (the\n"
    "alpha of two or four channels with sgitopnm -channel=1 or 3); Pillow\n"
    "reads 16-bit grey, RGB and RGBA as 8 bits (each sample's high byte) and\n"
    "refuses two channels; ImageMagick 6 reads 16-bit RGB and RGBA, but 16-bit\n"
    "grey as a colour map (65535 becomes 0) and grey with alpha without its\n"
    "alpha; the module (sgitool load) reads 16-bit grey, RGB and RGBA as 8\n"
    "bits and refuses two channels. --bits or --depth 8 writes what they all\n"
    "read.\n"
    "\n"
    "OUT's name (or --ext) ends in <sgi-ext>; any\n"
    "other name is a wrong command line (exit 2) unless --force-name, so that no\n"
    "file is written under the name of another kind. OUT - writes the file to\n"
    "standard output, and a device or a FIFO as OUT is written where it is\n"
    "(/dev/null: decoded and saved, nothing kept); the module seeks as it\n"
    "writes, so the file is made in TMPDIR first. An OUT that is IN itself\n"
    "(through any link) is refused. An existing OUT is replaced as for load\n"
    "(see sgitool help load): links followed, mode kept, read-only refused\n"
    "unless --force, hard links split.\n"
    "\n"
    "<options>\n"
    "\n"
    "Binary netpbm files are read a row at a time as the module asks for the\n"
    "rows. Other kinds, SGI too, are decoded whole. Width and height may be at\n"
    "most 32767, the most the module writes (the format holds 65535).\n"
    "Every output file appears only when it is complete.\n";

const char *saveHelp() {
    static const std::string help = withOptionDocs("save", kHelpSaveText);
    return help.c_str();
}

namespace {

// The names save writes, unless --force-name.
std::string sgiNames() {
    return "save writes SGI files, named " + sgiExtensionList() + " (--force-name writes any name)";
}

struct SaveSettings {
    std::int32_t format = SGI_RLE_FORMAT_ID;
    std::int32_t bits = 0; // 0: the input's
    bool force = false;    // replace a read-only OUT
    bool lenient = false;  // salvage a damaged SGI input (sgi_salvage.h)
    bool exact = false;    // run-length rows as the module writes them, without a terminator
    bool depth8 = false;   // one byte a sample, the input's channels kept
    bool named = false;    // --image-name gave `imageName`
    std::string imageName; // the header's image name, at most 79 bytes
};

// Writes `name` (at most 79 bytes) into the image name field of the SGI
// file at `path`, the rest of the field zero.
bool writeImageName(const std::string &path, const std::string &name, std::string *error) {
    std::uint8_t field[80] = {};
    std::memcpy(field, name.data(), std::min<std::size_t>(name.size(), 79));
    const int fd = openForUpdate(path);
    bool written = fd >= 0 && writeAt(fd, 24, field, sizeof field);
    if (fd >= 0 && closeDescriptor(fd) != 0) written = false;
    if (!written) *error = message::withSystemReason(message::kCannotWrite);
    return written;
}

// The layout `rows` is saved in: the input's, one byte a sample with
// --depth 8, or none (channels 0) when the module writes the file: for
// --bits and --exact, and for inputs of 8-bit grey, RGB or RGBA.
ImageRows::SampleLayout ownLayout(const ImageRows &rows, const SaveSettings &settings) {
    ImageRows::SampleLayout layout = rows.layout();
    if (settings.depth8) layout.bytesPerSample = 1;
    if (settings.bits != 0 || settings.exact || (layout.bytesPerSample == 1 && layout.channels != 2)) return {};
    return layout;
}

// Writes `rows` in `layout` over the created file at `path` with sgitool's
// own writer; false with the reason, or with *error empty when the input
// failed.
bool writeOwnLayout(const std::string &path, ImageRows &rows, ImageRows::SampleLayout layout,
                    const SaveSettings &settings, const std::string &imageName, std::string *error) {
    const BitmapDesc &desc = rows.desc();
    const SgiShape shape{desc.width, desc.height, layout.channels, layout.bytesPerSample,
                         settings.format == SGI_RLE_FORMAT_ID, imageName};
    if (layout.bytesPerSample == rows.layout().bytesPerSample)
        return writeSgiFile(path, shape, [&](std::int32_t y, std::uint8_t *row) { return rows.readSamples(y, row); },
                            error);
    // Grey with alpha of 16-bit samples at one byte: the 8-bit RGBA row,
    // whose red is the grey.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(desc.width) * 4);
    return writeSgiFile(path, shape, [&](std::int32_t y, std::uint8_t *row) {
        if (!rows.readRow(y, rgba.data())) return false;
        for (std::int32_t x = 0; x < desc.width; ++x) {
            row[2 * x] = rgba[4 * x];
            row[2 * x + 1] = rgba[4 * x + 3];
        }
        return true;
    }, error);
}

// Saves `in` (standard input when "-") as the SGI file `outName` (standard
// output when "-"); `note` takes the notes that -q silences, `warn` the
// warning of a damaged SGI input saved with --lenient.
bool saveFile(const toolkit::FilterModule &module, const std::string &in, const std::string &outName,
              const SaveSettings &settings, const Note &note, const Note &warn, std::string *failure) {
    std::string error;
    const std::string inShown = in == "-" ? kStdin : in;
    const std::string outShown = outName == "-" ? kStdout : outName;
    // Anything but a regular file (standard input, a FIFO, a device) is
    // copied to a temporary file first, whose rows can then be read at
    // their offsets as a file's are.
    StagedInput staged;
    ImageStreamNeed need(in == "-" ? "" : in);
    if (!staged.open(in, need, &error)) return fail(failure, inShown, error);
    if (!staged.copied() && sameFile(in, outName))
        return fail(failure, outName, message::isInput(in));
    std::string kindNote;
    const FileKind kind = inputKind(staged.path(), in == "-" ? "" : in, &kindNote);
    // Of a kind save does not read, the failure alone is said.
    if (!kindNote.empty() && !unreadKind(kind)) note(std::string(kProgram) + ": " + inShown + ": " + kindNote);
    // An SGI file is read and saved anew, so that its storage or depth can
    // change.
    std::unique_ptr<ImageRows> rows;
    // An SGI file's image name goes on into the new file, and a PNG file's
    // title (tEXt Title, else Description) becomes it, unless --image-name
    // gives another.
    std::string imageName = settings.imageName;
    if (kind == FileKind::Sgi && !settings.named) {
        SgiHeaderFacts facts;
        if (checkSgiHeader(staged.path(), staged.size(), &facts).empty()) imageName = facts.name.substr(0, 79);
    } else if (kind == FileKind::Png && !settings.named) {
        imageName = pngTitle(staged.path(), 79);
    }
    if (kind == FileKind::Sgi) {
        // Two bytes a sample and grey with alpha are kept, read by sgitool's
        // own reader for its own writer, unless the module's file is asked
        // for; every other SGI file goes through the module, as it is read.
        SgiHeaderFacts facts;
        const bool keeps = checkSgiHeader(staged.path(), staged.size(), &facts).empty() && settings.bits == 0 &&
                           !settings.exact && facts.channels >= 1 && facts.channels <= 4 &&
                           (facts.channels == 2 || (facts.bytesPerSample == 2 && !settings.depth8));
        rows = keeps ? openSgiLayoutRows(staged.path(), staged.size(), in, settings.lenient, warn, failure)
                     : loadSgiInput(module, staged.path(), staged.size(), in, settings.lenient, warn, failure);
        if (!rows) return false;
    } else {
        rows = openImageRows(staged.path(), kind, &error, settings.exact,
                             settings.bits == 0 && !settings.exact && !settings.depth8);
        if (!rows) return fail(failure, inShown, error);
    }
    const BitmapDesc &desc = rows->desc();
    if (desc.width == 0 || desc.height == 0)
        return fail(failure, inShown, message::noPixels(static_cast<std::uint32_t>(desc.width),
                                                        static_cast<std::uint32_t>(desc.height)));
    // The header holds 16-bit sizes that the module takes as signed.
    if (!message::fitsSgi(static_cast<std::uint32_t>(desc.width), static_cast<std::uint32_t>(desc.height)))
        return fail(failure, inShown, message::tooLargeForSgi(desc.width, desc.height));
    const std::int32_t bits = settings.bits != 0 ? settings.bits : desc.bitsPerPixel;
    if (desc.bitsPerPixel == 32 && bits < 32)
        note(std::string(kProgram) + ": " + outShown + ": " +
             (bits == 8 ? "an 8-bit" : "a 24-bit") + " SGI file has no alpha; the alpha channel is dropped");

    const ImageRows::SampleLayout layout = ownLayout(*rows, settings);

    // The module creates the file by name: it opens the temporary file
    // again, by a name that cannot make it anew once an interrupt has
    // removed it, and whatever it leaves behind on failure goes with it.
    // Run-length rows then get their terminators where the file lies, and
    // rows with the same bytes are stored once.
    const bool terminate = settings.format == SGI_RLE_FORMAT_ID && !settings.exact;
    OutputFile out;
    if (!out.create(outName, OutputFile::Options{settings.force, true}, &error))
        return fail(failure, outShown, error);
    // Layouts the module does not write (two bytes a sample, grey with
    // alpha) are sgitool's own writer's, its rows then terminated as the
    // module's are.
    if (layout.channels != 0) {
        if (!writeOwnLayout(out.reopenName(), *rows, layout, settings, imageName, &error)) {
            out.abandon();
            return error.empty() ? fail(failure, inShown, rows->failure()) : fail(failure, outShown, error);
        }
    } else {
        // The module writes through the host's descriptors: a write or create
        // that fails leaves the system's reason in errno.
        errno = 0;
        const std::int32_t status =
            toolkit::saveRows(module, out.reopenName().c_str(), desc, bits, settings.format, rows->source());
        const int systemError = status == STATUS_WRITE_FAILED || status == STATUS_CREATE_FAILED ? errno : 0;
        if (status != STATUS_OK) {
            out.abandon();
            if (!rows->failure().empty()) return fail(failure, inShown, rows->failure());
            return fail(failure, outShown, describeStatus(status, systemError));
        }
        if (!settings.exact && !imageName.empty() && !writeImageName(out.reopenName(), imageName, &error)) {
            out.abandon();
            return fail(failure, outShown, error);
        }
    }
    if (terminate && !terminateInPlace(out.reopenName(), IdenticalRows::StoredOnce, &error)) {
        out.abandon();
        return fail(failure, outShown, error);
    }
    if (!out.commit(&error)) return fail(failure, outShown, error);
    return true;
}

} // namespace

// Made when the command runs, not before every command: the table is on
// the heap, and each command's start stays as small as it can be.
const std::vector<OptionSpec> &saveOptions() {
    static const std::vector<OptionSpec> table = withNameListOptions(
        {
            {.name = "--rle",
             .key = "storage",
             .value = "rle",
             .help = "run-length rows, each ending with a terminating zero (the default)"},
            {.name = "--verbatim",
             .key = "storage",
             .value = "verbatim",
             .help = "uncompressed channel planes (not with --rle)"},
            {.name = "--bits",
             .key = "bits",
             .choices = {"8", "24", "32"},
             .valueName = "N",
             .help = "8 (grey), 24 (RGB) or 32 (RGBA), one byte a sample: the module's file (also --bits=N); by "
                     "default the input's channels and sample size. Grey with alpha is RGBA at 32. Alpha dropped by 8 "
                     "or 24 is noted in one line on stderr"},
            {.name = "--depth",
             .key = "depth",
             .choices = {"8", "16"},
             .valueName = "N",
             .help = "8: one byte a sample (16-bit samples to the nearest 8-bit value), the input's channels kept (also "
                     "--depth=8; 16, the default, keeps two bytes a sample)"},
            {.name = "--exact",
             .key = "exact",
             .value = "yes",
             .help = "the module's file as it writes it: run-length rows without a terminating zero, which sgitopnm "
                     "and Pillow refuse, each row stored where the module puts it; 16-bit samples and grey with "
                     "alpha as the module saves them, as for --bits"},
            {.name = "--lenient",
             .key = "lenient",
             .value = "yes",
             .help = "salvage a damaged SGI IN, as load --lenient does, with a warning"},
            {.name = "--image-name",
             .key = "image-name",
             .valueName = "TEXT",
             .help = "the header's image name, at most 79 bytes (also --image-name=TEXT); by default an SGI IN's "
                     "own, kept, or a PNG IN's tEXt Title (else Description)"},
            {.name = "--force", .key = "force", .value = "yes", .help = "replace an OUT that is read-only"},
            {.name = "--force-name",
             .key = "force-name",
             .value = "yes",
             .help = "write OUT (or --ext) whatever its extension"},
            {.name = "-q",
             .key = "quiet",
             .value = "yes",
             .alias = "--quiet",
             .help = "no notes (alpha dropped, a name that disagrees with the content); with -o, no progress line "
                     "and no summary when every file is saved, as for load -o. Failures and warnings are still "
                     "named, and a summary ends a run in which one failed"},
            {.name = "--ext",
             .key = "ext",
             .valueName = "EXT",
             .help = "with -o: the outputs' extension (sgi by default; also --ext=EXT)",
             .with = "-o",
             .offered = wordsIn(kindInfo(FileKind::Sgi)->extensions)},
            {.name = "--keep-ext",
             .key = "keep-ext",
             .value = "yes",
             .help = "with -o: keep FILE's extension before the new one (a.png.sgi), as for load -o",
             .with = "-o"},
            {.name = "-o",
             .key = "dir",
             .valueName = "DIR",
             .help = "save every FILE into DIR, as for load -o (also -oDIR, as there)"},
            {.name = "-j",
             .key = "jobs",
             .min = 1,
             .max = kMaxJobs,
             .valueName = "N",
             .help = "up to N files at once, as memory allows (as for load -o; by default one for each processor; "
                     "also -jN)",
             .with = "-o"},
            {.name = "-r",
             .key = "recursive",
             .value = "yes",
             .help = "with -o: a FILE that is a folder stands for every file under it of a kind save reads, told "
                     "by its content (a TGA by its name), each saved by its path below that folder, as for load -r",
             .with = "-o"},
        },
        "with -o: the FILEs named in LIST as well, as for load -o", "-o");
    return table;
}

int commandSave(const std::vector<std::string> &args, const std::string &modulePath) {
    const char *const kHelpSave = saveHelp();
    Options options;
    if (const int ended = readOptions(args, saveOptions(), kHelpSave, &options); ended >= 0) return ended;
    std::string error;
    const int jobs = jobsOf(options);
    SaveSettings settings;
    settings.format = options.get("storage", "rle") == "verbatim" ? SGI_VERBATIM_FORMAT_ID : SGI_RLE_FORMAT_ID;
    settings.bits = options.has("bits") ? std::stoi(options.get("bits", "0")) : 0;
    settings.force = options.has("force");
    settings.lenient = options.has("lenient");
    settings.exact = options.has("exact");
    settings.depth8 = options.get("depth", "16") == "8";
    if (options.has("image-name")) {
        settings.named = true;
        settings.imageName = options.get("image-name", "");
        if (settings.imageName.size() > 79)
            return usageError(kHelpSave, "--image-name takes at most 79 bytes; " +
                                             std::to_string(settings.imageName.size()) + " given");
        if (settings.exact)
            return usageError(kHelpSave, "--image-name and --exact contradict each other: --exact keeps the module's "
                                         "file, whose name field is empty");
    }

    if (options.has("dir")) {
        std::string ext = options.get("ext", extensionOf(FileKind::Sgi));
        if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
        if (ext.empty() || ext.find_first_of("/\\") != std::string::npos)
            return usageError(kHelpSave, "--ext takes an extension such as sgi or rgb, not " + options.get("ext", ""));
        if (!options.has("force-name") && fileKind("x." + ext) != FileKind::Sgi)
            return usageError(kHelpSave, "--ext " + ext + ": " + sgiNames());
        BatchPlan plan;
        if (const int ended =
                planFiles(options, kHelpSave, "save", saveReads, "of no kind save reads", "." + ext, &plan);
            ended >= 0)
            return ended;
        auto module = openModule(modulePath);
        if (!module) return 1;
        return runBatch(plan, jobs, [&](const BatchItem &item, const Note &batchNote, std::string *failure) {
            return saveFile(*module, item.input, item.output, settings, notesOf(options, batchNote), batchNote,
                            failure);
        }, [](const BatchItem &item) { return saveMemory(item.input); }, options.has("quiet"));
    }

    const std::vector<std::string> &names = options.operands;
    if (names.size() < 2) return usageError(kHelpSave, "save needs IN and OUT (or -o DIR and FILE...)");
    if (names.size() > 2)
        return usageError(kHelpSave, "save takes one IN and one OUT (-o DIR takes many FILEs); " +
                                         std::to_string(names.size()) + " names given");
    if (const int ended = refuseBatchOptions(options, kHelpSave); ended >= 0) return ended;
    if (options.has("ext")) return usageError(kHelpSave, "--ext goes with -o DIR");
    const std::string &in = names[0], &outName = names[1];
    // Standard output and a device hold no file of another kind.
    if (!options.has("force-name") && outName != "-" && !isStreamDevice(outName) &&
        fileKind(outName) != FileKind::Sgi)
        return usageError(kHelpSave, outName + ": " + sgiNames());
    auto module = openModule(modulePath);
    if (!module) return 1;
    std::string failure;
    return finishOne(
        saveFile(*module, in, outName, settings, notesOf(options, noteOnStderr), noteOnStderr, &failure), failure);
}

} // namespace sgitool
