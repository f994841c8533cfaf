// sgitool save: pictures of the kinds sgitool reads to SGI files, one file
// and its OUT, or many into a folder.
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
#include "formats/sgi_facts.h"
#include "formats/sgi_terminate.h"
#include "formats/sniff.h"
#include "sgitool/command.h"
#include "sgitool/damage.h"
#include "sgitool/job_memory.h"

namespace sgitool {

const char kHelpSave[] =
    "usage: sgitool save [--rle | --verbatim] [--bits 8|24|32] [--exact] [--lenient]\n"
    "                    [--force] [--force-name] [-q] IN OUT\n"
    "       sgitool save [--rle | --verbatim] [--bits 8|24|32] [--exact] [--lenient]\n"
    "                    [--force] [--force-name] [-q] [--ext EXT] [--keep-ext] -o DIR\n"
    "                    [-j N] [--files-from LIST [-0]] FILE...\n"
    "\n"
    "Reads IN (PAM, PBM, PGM, PPM or PNM, binary or plain, of any maxval;\n"
    "PNG, JPEG, BMP, TGA or SGI) and saves it as the SGI file OUT. IN's kind is\n"
    "told by its first bytes; its extension only breaks ties (TGA has no\n"
    "signature), and when the two disagree a line on stderr says so. A kind\n"
    "that sgitool does not read is named (a GIF file). IN - reads standard\n"
    "input; IN may also be a FIFO or a device (read once, into a temporary\n"
    "file in TMPDIR).\n"
    "\n"
    "An SGI file as IN is loaded through the module, as sgitool load loads it,\n"
    "and saved anew: to change its storage or depth (save --verbatim old.rgb\n"
    "new.rgb), or to give an old file's rows their terminators. A damaged one\n"
    "is refused as load refuses it (see sgitool help load), unless --lenient.\n"
    "\n"
    "Run-length rows end with a terminating zero packet: the module writes\n"
    "the file, and sgitool gives each row a zero byte where the file lies\n"
    "(the tables moved on; rows that several entries share stay shared), for\n"
    "netpbm's sgitopnm and Pillow refuse rows without one. The pixels are the\n"
    "same: the module's decoder skips the terminator. --exact writes the\n"
    "module's file as it is, byte for byte what a host's save through the\n"
    "module gives, which those readers refuse. Verbatim files are the module's.\n"
    "\n"
    "OUT's name (or --ext) ends in .sgi, .rgb, .rgba, .bw, .int or .inta; any\n"
    "other name is a wrong command line (exit 2) unless --force-name, so that no\n"
    "file is written under the name of another kind. OUT - writes the file to\n"
    "standard output, and a device or a FIFO as OUT is written where it is\n"
    "(/dev/null: decoded and saved, nothing kept); the module seeks as it\n"
    "writes, so the file is made in TMPDIR first. An OUT that is IN itself\n"
    "(through any link) is refused. An existing OUT is replaced as for load\n"
    "(see sgitool help load): links followed, mode kept, read-only refused\n"
    "unless --force, hard links split.\n"
    "\n"
    "  --rle         run-length rows, each ending with a terminating zero (the\n"
    "                default)\n"
    "  --verbatim    uncompressed channel planes (not with --rle)\n"
    "  --bits N      8 (grey), 24 (RGB) or 32 (RGBA); by default the input's:\n"
    "                grey 8, RGB 24, RGBA and grey with alpha 32 (also --bits=N).\n"
    "                Alpha dropped by 8 or 24 is noted in one line on stderr\n"
    "  --exact       the module's file as it writes it: run-length rows without\n"
    "                a terminating zero, which sgitopnm and Pillow refuse\n"
    "  --lenient     save a damaged SGI IN as the module loads it, with a warning\n"
    "  --force       replace an OUT that is read-only\n"
    "  --force-name  write OUT (or --ext) whatever its extension\n"
    "  -q, --quiet   no notes (alpha dropped, a name that disagrees with the\n"
    "                content); with -o, no progress line and no summary when\n"
    "                every file is saved, as for load -o. Failures and warnings\n"
    "                are still named, and a summary ends a run in which one failed\n"
    "  --ext EXT     with -o: the outputs' extension (sgi by default; also\n"
    "                --ext=EXT)\n"
    "  --keep-ext    with -o: keep FILE's extension before the new one\n"
    "                (a.png.sgi), as for load -o\n"
    "  -o DIR        save every FILE into DIR, as for load -o (also -oDIR, as there)\n"
    "  -j N          up to N files at once, as memory allows (as for load -o; by\n"
    "                default one for each processor; also -jN)\n"
    "  --files-from LIST, -0, --null\n"
    "                with -o: the FILEs named in LIST as well, as for load -o\n"
    "\n"
    "Binary netpbm files are read a row at a time as the module asks for the\n"
    "rows. Other kinds, SGI too, are decoded whole. Width and height may be at\n"
    "most 32767, the most the module writes (the format holds 65535).\n"
    "Every output file appears only when it is complete.\n";

namespace {

// The names save writes, unless --force-name.
const char kSgiNames[] =
    "save writes SGI files, named .sgi, .rgb, .rgba, .bw, .int or .inta (--force-name writes any name)";

struct SaveSettings {
    std::int32_t format = SGI_RLE_FORMAT_ID;
    std::int32_t bits = 0; // 0: the input's
    bool force = false;    // replace a read-only OUT
    bool lenient = false;  // save a damaged SGI input as the module loads it
    bool exact = false;    // run-length rows as the module writes them, without a terminator
};

// An SGI input as the module loads it, held whole: the saver asks for each
// row once for every channel it writes, and the loader hands each row
// over once.
class ModuleRows final : public ImageRows {
public:
    explicit ModuleRows(toolkit::Bitmap bitmap) : bitmap_(std::move(bitmap)) { desc_ = bitmap_.desc; }
    bool readRow(std::int32_t y, std::uint8_t *to) override {
        if (bitmap_.stride() != 0) std::memcpy(to, bitmap_.row(bitmap_.rowFromTop(y)), bitmap_.stride());
        return true;
    }

private:
    toolkit::Bitmap bitmap_;
};

// Loads the SGI file `path` (the input `in`, staged, of `size` bytes)
// through the module, as load does: its header checked first, the file
// checked for damage beside the load. Null with the reason otherwise.
std::unique_ptr<ImageRows> loadSgiInput(const toolkit::FilterModule &module, const std::string &path, long long size,
                                        const std::string &in, bool lenient, const Note &warn, std::string *failure) {
    const std::string shown = in == "-" ? kStdin : in;
    SgiHeaderFacts facts;
    std::string error = checkSgiHeader(path, size, &facts);
    if (!error.empty()) return fail(failure, shown, error), nullptr;
    ImageFileInfo info{};
    std::int32_t status = toolkit::probeFile(module, path.c_str(), &info);
    if (status != STATUS_OK) return failStatus(failure, shown, status), nullptr;
    if (info.bitsPerPixel != 8 && info.bitsPerPixel != 24 && info.bitsPerPixel != 32)
        return fail(failure, shown, channelsRefusal(facts.channels)), nullptr;
    DamageCheck damage;
    damage.start(path, false);
    toolkit::Bitmap bitmap;
    if (!makeBitmap(info.width, info.height, info.bitsPerPixel / 8, bitmap, &error))
        return fail(failure, shown, error), nullptr;
    // The descriptor as a host prepares it from the probe's answer; rows
    // must come top first, each once.
    BitmapDesc desc = bitmap.desc;
    std::int32_t delivered = 0;
    bool outOfOrder = false;
    status = toolkit::loadRows(module, path.c_str(), desc,
                               [&](const std::uint8_t *row, std::int32_t rowNumber, std::int32_t) -> std::int32_t {
                                   if (rowNumber != info.height - 1 - delivered) {
                                       outOfOrder = true;
                                       return 0;
                                   }
                                   ++delivered;
                                   if (bitmap.stride() != 0) std::memcpy(bitmap.row(rowNumber), row, bitmap.stride());
                                   return 1;
                               });
    if (!damage.accept(
            in, [&] { return loadRefusal(path, facts); }, lenient, status == STATUS_OK && !outOfOrder, warn, failure))
        return nullptr;
    if (outOfOrder) return fail(failure, shown, "the module delivered its rows out of order"), nullptr;
    if (status == STATUS_NOT_THIS_FORMAT) {
        const std::string reason = loadRefusal(path, facts);
        if (!reason.empty()) return fail(failure, shown, reason), nullptr;
    }
    if (status != STATUS_OK) return failStatus(failure, shown, status), nullptr;
    if (delivered != info.height)
        return fail(failure, shown,
                    "the module delivered " + std::to_string(delivered) + " of " + std::to_string(info.height) +
                        " rows"),
               nullptr;
    return std::unique_ptr<ImageRows>(new ModuleRows(std::move(bitmap)));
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
    // An SGI file is loaded through the module and saved anew, so that its
    // storage or depth can change.
    std::unique_ptr<ImageRows> rows;
    if (kind == FileKind::Sgi) {
        rows = loadSgiInput(module, staged.path(), staged.size(), in, settings.lenient, warn, failure);
        if (!rows) return false;
    } else {
        rows = openImageRows(staged.path(), kind, &error, settings.exact);
        if (!rows) return fail(failure, inShown, error);
    }
    const BitmapDesc &desc = rows->desc();
    // The header holds 16-bit sizes that the module takes as signed.
    if (!message::fitsSgi(static_cast<std::uint32_t>(desc.width), static_cast<std::uint32_t>(desc.height)))
        return fail(failure, inShown, message::tooLargeForSgi(desc.width, desc.height));
    const std::int32_t bits = settings.bits != 0 ? settings.bits : desc.bitsPerPixel;
    if (desc.bitsPerPixel == 32 && bits < 32)
        note(std::string(kProgram) + ": " + outShown + ": " +
             (bits == 8 ? "an 8-bit" : "a 24-bit") + " SGI file has no alpha; the alpha channel is dropped");

    // The module creates the file by name: it opens the temporary file
    // again, by a name that cannot make it anew once an interrupt has
    // removed it, and whatever it leaves behind on failure goes with it.
    // Run-length rows then get their terminators where the file lies.
    const bool terminate = settings.format == SGI_RLE_FORMAT_ID && !settings.exact;
    OutputFile out;
    if (!out.create(outName, OutputFile::Options{settings.force, true}, &error))
        return fail(failure, outShown, error);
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
    if (terminate && !terminateInPlace(out.reopenName(), &error)) {
        out.abandon();
        return fail(failure, outShown, error);
    }
    if (!out.commit(&error)) return fail(failure, outShown, error);
    return true;
}

// Made when the command runs, not before every command: the table is on
// the heap, and each command's start stays as small as it can be.
const std::vector<OptionSpec> &saveOptions() {
    static const std::vector<OptionSpec> table = withNameListOptions({
        {"--rle", "storage", "rle", {}},
        {"--verbatim", "storage", "verbatim", {}},
        {"--bits", "bits", nullptr, {"8", "24", "32"}},
        {"--force", "force", "yes", {}},
        {"--force-name", "force-name", "yes", {}},
        {"--lenient", "lenient", "yes", {}},
        {"--exact", "exact", "yes", {}},
        {"-q", "quiet", "yes", {}},
        {"--quiet", "quiet", "yes", {}},
        {"--ext", "ext", nullptr, {}},
        {"-o", "dir", nullptr, {}},
        {"-j", "jobs", nullptr, {}, 1, kMaxJobs},
        {"--keep-ext", "keep-ext", "yes", {}},
    });
    return table;
}

} // namespace

int commandSave(const std::vector<std::string> &args, const std::string &modulePath) {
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

    if (options.has("dir")) {
        std::vector<std::string> names;
        if (const int ended = readFileNames(options, kHelpSave, "save -o DIR needs at least one FILE", &names);
            ended >= 0)
            return ended;
        for (const std::string &name : names)
            if (name == "-") return usageError(kHelpSave, "save -o DIR reads files by name, not standard input");
        std::string ext = options.get("ext", "sgi");
        if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
        if (ext.empty() || ext.find_first_of("/\\") != std::string::npos)
            return usageError(kHelpSave, "--ext takes an extension such as sgi or rgb, not " + options.get("ext", ""));
        if (!options.has("force-name") && fileKind("x." + ext) != FileKind::Sgi)
            return usageError(kHelpSave, "--ext " + ext + ": " + kSgiNames);
        BatchPlan plan;
        if (!planBatch(names, options.get("dir", ""), "." + ext, options.has("keep-ext"), &plan, &error))
            return usageError(kHelpSave, error);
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
        return usageError(kHelpSave, outName + ": " + kSgiNames);
    auto module = openModule(modulePath);
    if (!module) return 1;
    std::string failure;
    return finishOne(
        saveFile(*module, in, outName, settings, notesOf(options, noteOnStderr), noteOnStderr, &failure), failure);
}

} // namespace sgitool
