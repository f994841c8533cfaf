// sgitool load: SGI files to PAM, PGM, PPM or PNG, one file and its OUT
// (or standard output), or many into a folder.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "common/messages.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "formats/netpbm.h"
#include "formats/png.h"
#include "formats/sniff.h"
#include "sgitool/command.h"

namespace sgitool {

const char kHelpLoad[] =
    "usage: sgitool load [--to pam|ppm|pgm] [--png-level N] [--force] FILE OUT\n"
    "       sgitool load [--to png|pam|ppm|pgm] [--png-level N] [--force] -o DIR [-j N] FILE...\n"
    "\n"
    "Loads the SGI file FILE (verbatim or run-length, 8, 24 or 32 bits per\n"
    "pixel) and writes OUT, chosen by its extension:\n"
    "\n"
    "  .pam  P7, TUPLTYPE GRAYSCALE, RGB or RGB_ALPHA, as the file has them\n"
    "  .pgm  P5: colour becomes grey by the toolkit's luma,\n"
    "        (77 R + 150 G + 29 B + 128) >> 8; alpha is dropped\n"
    "  .ppm  P6: grey is copied into red, green and blue; alpha is dropped\n"
    "  .png  any of them\n"
    "\n"
    "Dropping alpha is noted in one line on stderr. An OUT with another\n"
    "extension is a wrong command line (exit 2). OUT - writes PAM to standard\n"
    "output, or the kind --to names (pam, pgm or ppm). FILE - reads standard\n"
    "input; FILE may also be a FIFO or a device (read once, into a temporary\n"
    "file in TMPDIR).\n"
    "\n"
    "With -o DIR every FILE is loaded, and each goes to DIR plus the FILE's\n"
    "path made relative (no leading /, no . or .. parts), with the extension\n"
    "--to names (png by default); folders are made as needed. Inputs that\n"
    "would write the same file are refused before any is loaded.\n"
    "\n"
    "  --to KIND       png, pam, ppm or pgm (also --to=KIND)\n"
    "  --png-level N   1 (fastest) to 12 (smallest) (also --png-level=N); by\n"
    "                  default 1 for pictures of up to 4 MiB (1024 x 1024 RGBA),\n"
    "                  5 for larger ones\n"
    "  --force         replace an OUT that is read-only\n"
    "  -o DIR          the folder to write into (also -oDIR, for a DIR without . or /)\n"
    "  -j N            N files at once (by default one for each processor; also\n"
    "                  -jN)\n"
    "\n"
    "While the files are loaded and stderr is a terminal, a line shows the\n"
    "progress; a summary line ends the run. A file that fails is named with\n"
    "the reason and the others go on; the exit status is then 1.\n"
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

// Where load's rows go: an output file that appears when it is complete, or
// standard output.
class LoadOutput {
public:
    bool open(const std::string &name, bool toStdout, const OutputFile::Options &options,
              std::string *error) {
        toStdout_ = toStdout;
        if (!toStdout) return file_.create(name, options, error);
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        return true;
    }
    OutputFile &file() { return file_; }
    bool write(const void *data, std::size_t size) {
        if (!toStdout_) return file_.write(data, size);
        return size == 0 || std::fwrite(data, 1, size, stdout) == size;
    }
    bool finish(std::string *error) {
        if (!toStdout_) return file_.commit(error);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            *error = message::withSystemReason(message::kStdoutWrite);
            return false;
        }
        return true;
    }

private:
    bool toStdout_ = false;
    OutputFile file_;
};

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

// Loads the SGI file `in` into `outName` (standard output when toStdout)
// as `kind` says; a PNG at `pngLevel`.
bool loadFile(const toolkit::FilterModule &module, const std::string &inName, const std::string &outName,
              FileKind kind, bool toStdout, int pngLevel, bool force, const Note &note,
              std::string *failure) {
    const std::string outShown = toStdout ? kStdout : outName;
    const std::string in = inName == "-" ? kStdin : inName; // as messages name it
    StagedInput staged;
    SgiHeaderFacts facts;
    if (!checkSgiInput(inName, staged, &facts, failure)) return false;
    if (!toStdout && !staged.copied() && sameFile(inName, outName))
        return fail(failure, outName, message::isInput(inName));
    const std::string path = staged.path(); // the name the module opens
    ImageFileInfo info{};
    std::int32_t status = toolkit::probeFile(module, path.c_str(), &info);
    if (status != STATUS_OK) return failStatus(failure, in, status);
    const std::int32_t width = info.width, height = info.height;
    const int channels = info.bitsPerPixel / 8;
    const bool loadable = info.bitsPerPixel == 8 || info.bitsPerPixel == 24 || info.bitsPerPixel == 32;
    // PGM and PPM take what the file has as the toolkit converts it: grey
    // copied into colour, colour to its luma, alpha dropped.
    const int outChannels = !loadable ? 0 : kind == FileKind::Pgm ? 1 : kind == FileKind::Ppm ? 3 : channels;
    if (loadable && channels == 4 && outChannels != 4)
        note(std::string(kProgram) + ": " + outShown + ": a " + kindName(kind) +
             " file has no alpha; the alpha channel is dropped");
    const OutputFile::Options outOptions{force};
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
    LoadOutput out;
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
        if (!order.complete(status, in, failure)) return false;
        if (!out.open(outName, false, outOptions, &error)) return fail(failure, outName, error);
        if (!writePng(out.file(), picture, pngLevel)) {
            // A write that failed has kept the system's reason, which
            // finish() gives; any other failure is the writer's own.
            if (out.file().writeFailed() && !out.finish(&error)) return fail(failure, outName, error);
            out.file().abandon();
            return fail(failure, outName, "cannot write the PNG");
        }
        if (!out.finish(&error)) return fail(failure, outName, error);
        return true;
    }

    // PAM and PNM rows go out as they come, top row first (row height - 1
    // first).
    if (!out.open(outName, toStdout, outOptions, &error)) return fail(failure, outName, error);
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
    if (writeFailed) {
        // The writer kept the system's reason; finish() gives it and removes
        // the temporary file.
        out.finish(&error);
        return fail(failure, outShown, error);
    }
    if (!order.complete(status, in, failure)) return false;
    if (!out.finish(&error)) return fail(failure, outShown, error);
    return true;
}

// The kinds load writes, by the name --to gives them.
FileKind kindNamed(const std::string &name) {
    return name == "pam" ? FileKind::Pam : name == "pgm" ? FileKind::Pgm : name == "ppm" ? FileKind::Ppm
                                                                                          : FileKind::Png;
}

// Made when the command runs, not before every command: the table is on
// the heap, and each command's start stays as small as it can be.
const std::vector<OptionSpec> &loadOptions() {
    static const std::vector<OptionSpec> table = {
        {"--to", "to", nullptr, {"png", "pam", "ppm", "pgm"}},
        {"--png-level", "png-level", nullptr, {}, kMinPngLevel, kMaxPngLevel},
        {"--force", "force", "yes", {}},
        {"-o", "dir", nullptr, {}},
        {"-j", "jobs", nullptr, {}, 1, kMaxJobs},
    };
    return table;
}

} // namespace

int commandLoad(const std::vector<std::string> &args, const std::string &modulePath) {
    Options options;
    if (const int ended = readOptions(args, loadOptions(), kHelpLoad, &options); ended >= 0) return ended;
    std::string error;
    const int jobs = jobsOf(options);
    const int pngLevel = std::stoi(options.get("png-level", std::to_string(kDefaultPngLevel)));
    const bool force = options.has("force");
    const std::vector<std::string> &names = options.operands;

    if (options.has("dir")) {
        if (names.empty()) return usageError(kHelpLoad, "load -o DIR needs at least one FILE");
        for (const std::string &name : names)
            if (name == "-") return usageError(kHelpLoad, "load -o DIR reads files by name, not standard input");
        const std::string to = options.get("to", "png");
        std::vector<BatchItem> items;
        if (!planBatch(names, options.get("dir", ""), "." + to, &items, &error))
            return usageError(kHelpLoad, error);
        auto module = openModule(modulePath);
        if (!module) return 1;
        const FileKind kind = kindNamed(to);
        return runBatch(items, jobs, [&](const BatchItem &item, const Note &note, std::string *failure) {
            return loadFile(*module, item.input, item.output, kind, false, pngLevel, force, note, failure);
        });
    }

    if (names.size() < 2) return usageError(kHelpLoad, "load needs FILE and OUT (or -o DIR and FILE...)");
    if (names.size() > 2)
        return usageError(kHelpLoad, "load takes one FILE and one OUT (-o DIR takes many FILEs); " +
                                         std::to_string(names.size()) + " names given");
    if (options.has("jobs")) return usageError(kHelpLoad, "-j goes with -o DIR");
    const std::string &in = names[0], &outName = names[1];
    const bool toStdout = outName == "-";
    FileKind kind;
    if (toStdout) {
        kind = kindNamed(options.get("to", "pam"));
        if (kind == FileKind::Png)
            return usageError(kHelpLoad, "standard output takes PAM, PGM or PPM (--to pam, pgm or ppm)");
    } else {
        if (options.has("to"))
            return usageError(kHelpLoad, "--to goes with -o DIR or OUT -; OUT's extension names its kind");
        kind = fileKind(outName);
        if (kind != FileKind::Pam && kind != FileKind::Pgm && kind != FileKind::Ppm && kind != FileKind::Png)
            return usageError(kHelpLoad, outName + ": cannot write this kind of file (use .pam, .pgm, .ppm or .png)");
    }
    auto module = openModule(modulePath);
    if (!module) return 1;
    std::string failure;
    return finishOne(loadFile(*module, in, outName, kind, toStdout, pngLevel, force, noteOnStderr, &failure),
                     failure);
}

} // namespace sgitool
