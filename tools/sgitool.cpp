// sgitool: the SGI filter module from the command line, through the
// stand-in host. `info` probes files, `load` turns SGI files into PAM, PGM,
// PPM or PNG, `save` writes SGI files from PAM, PBM, PGM, PPM, PNG, JPEG,
// BMP or TGA: one file and its output, or with -o DIR any number of files,
// several at once (batch.h). "-" is standard input (save) or output (load).
//
// Exit status: 0 done, 1 a file failed, 2 the command line is wrong.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "batch.h"
#include "files.h"
#include "image_io.h"
#include "image_rows.h"
#include "netpbm.h"
#include "options.h"
#include "png.h"
#include "report.h"
#include "sgi_filter.h"
#include "status_text.h"
#include "toolkit.h"

namespace {

using sgitool::FileKind;

const char kProgram[] = "sgitool";
// The most files at once -j takes.
constexpr long kMaxJobs = 1024;
// What "-" stands for in messages.
const char kStdin[] = "standard input";
const char kStdout[] = "standard output";

const char kUsage[] =
    "usage: sgitool COMMAND ...\n"
    "\n"
    "  info FILE...                       describe SGI files\n"
    "  load FILE OUT [--png-level N]      write an SGI file as .pam, .pgm, .ppm or .png\n"
    "                                     (OUT - : PAM on standard output)\n"
    "  load [--to png|pam|ppm|pgm] [--png-level N] -o DIR [-j N] FILE...\n"
    "                                     write many SGI files into DIR\n"
    "  save IN OUT [--rle | --verbatim] [--bits 8|24|32]\n"
    "                                     write .pam, .pbm, .pgm, .ppm, .pnm, .png, .jpg,\n"
    "                                     .bmp or .tga as an SGI file (IN - : standard input)\n"
    "  save [--rle | --verbatim] [--bits 8|24|32] [--ext EXT] -o DIR [-j N] FILE...\n"
    "                                     write many files into DIR as SGI files\n"
    "  help [COMMAND]                     describe a command\n"
    "\n"
    "Exit status: 0 done, 1 a file failed, 2 a wrong command line.\n";

const char kHelpInfo[] =
    "usage: sgitool info FILE...\n"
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
    "with a blank line between files. A file that fails is named on stderr\n"
    "with the reason and the module's status; the other files are still\n"
    "probed and the exit status is 1.\n";

const char kHelpLoad[] =
    "usage: sgitool load [--to pam|ppm|pgm] [--png-level N] FILE OUT\n"
    "       sgitool load [--to png|pam|ppm|pgm] [--png-level N] -o DIR [-j N] FILE...\n"
    "\n"
    "Loads the SGI file FILE (verbatim or run-length, 8, 24 or 32 bits per\n"
    "pixel) and writes OUT, chosen by its extension:\n"
    "\n"
    "  .pam  P7, TUPLTYPE GRAYSCALE, RGB or RGB_ALPHA\n"
    "  .pgm  P5, one channel only\n"
    "  .ppm  P6, three channels only\n"
    "  .png  any of them\n"
    "\n"
    "OUT - writes PAM to standard output, or the kind --to names (pam, pgm\n"
    "or ppm).\n"
    "\n"
    "With -o DIR every FILE is loaded, and each goes to DIR plus the FILE's\n"
    "path made relative (no leading /, no . or .. parts), with the extension\n"
    "--to names (png by default); folders are made as needed. Inputs that\n"
    "would write the same file are refused before any is loaded.\n"
    "\n"
    "  --to KIND       png, pam, ppm or pgm\n"
    "  --png-level N   1 (fastest) to 12 (smallest); 5 by default\n"
    "  -o DIR          the folder to write into\n"
    "  -j N            N files at once (by default one for each processor)\n"
    "\n"
    "While the files are loaded and stderr is a terminal, a line shows the\n"
    "progress; a summary line ends the run. A file that fails is named with\n"
    "the reason and the others go on; the exit status is then 1.\n"
    "\n"
    "PAM, PGM and PPM are written as the rows arrive, one row held at a\n"
    "time; PNG holds the whole picture. Every output file appears only when\n"
    "it is complete.\n";

const char kHelpSave[] =
    "usage: sgitool save [--rle | --verbatim] [--bits 8|24|32] IN OUT\n"
    "       sgitool save [--rle | --verbatim] [--bits 8|24|32] [--ext EXT] -o DIR [-j N] FILE...\n"
    "\n"
    "Reads IN (.pam, .pbm, .pgm, .ppm or .pnm, binary or plain, of any\n"
    "maxval; .png, .jpg, .bmp or .tga) and saves it as the SGI file OUT. IN -\n"
    "reads a PAM or PNM file from standard input.\n"
    "\n"
    "  --rle         run-length rows (the default)\n"
    "  --verbatim    uncompressed channel planes\n"
    "  --bits N      8 (grey), 24 (RGB) or 32 (RGBA); by default the input's:\n"
    "                grey 8, RGB 24, RGBA and grey with alpha 32\n"
    "  --ext EXT     with -o: the outputs' extension (sgi by default)\n"
    "  -o DIR        save every FILE into DIR, as for load -o\n"
    "  -j N          N files at once (by default one for each processor)\n"
    "\n"
    "Binary netpbm files are read a row at a time as the module asks for the\n"
    "rows; standard input is first copied to a temporary file (in TMPDIR).\n"
    "Other kinds are decoded whole. Width and height may be at most 32767.\n"
    "Every output file appears only when it is complete.\n";

int usageError(const std::string &message) {
    std::fprintf(stderr, "%s: %s\n%s", kProgram, message.c_str(), kUsage);
    return 2;
}

std::unique_ptr<toolkit::FilterModule> openModule() {
    std::string error;
    auto module = toolkit::FilterModule::open(toolkit::defaultModulePath(),
                                              toolkit::FilterModule::Binding::ByName, &error);
    if (!module) std::fprintf(stderr, "%s: cannot load the filter module: %s\n", kProgram, error.c_str());
    return module;
}

// Why a file failed: "NAME: reason", NAME being the file it concerns.
bool fail(std::string *failure, const std::string &name, const std::string &reason) {
    *failure = name + ": " + reason;
    return false;
}

bool failStatus(std::string *failure, const std::string &name, std::int32_t status) {
    return fail(failure, name, sgitool::describeStatus(status));
}

// -j N, by default one file for each processor.
int jobsOf(const sgitool::Options &options) {
    return options.has("jobs") ? std::stoi(options.get("jobs", "1")) : sgitool::processorCount();
}

// Converts every item with `convert` after making the folders its output
// needs; the exit status.
int runBatch(const std::vector<sgitool::BatchItem> &items, int jobs,
             const std::function<bool(const sgitool::BatchItem &, std::string *)> &convert) {
    const sgitool::BatchOutcome outcome =
        sgitool::runBatch(kProgram, items, jobs, [&](const sgitool::BatchItem &item, std::string *failure) {
            std::string error;
            // A folder or a file that cannot be read among the inputs is
            // named as such, before any output is made for it.
            if (sgitool::InputFile(item.input).openedSize(&error) < 0) return fail(failure, item.input, error);
            if (!sgitool::makeParentFolders(item.output, &error)) return fail(failure, item.output, error);
            return convert(item, failure);
        });
    return outcome.failed != 0 ? 1 : 0;
}

// ---- info -----------------------------------------------------------------

int commandInfo(const std::vector<std::string> &files) {
    if (files.empty()) return usageError("info needs at least one FILE");
    auto module = openModule();
    if (!module) return 1;
    bool failed = false, printed = false;
    for (const std::string &name : files) {
        ImageFileInfo info{};
        std::int32_t status = toolkit::probeFile(*module, name.c_str(), &info);
        if (status != STATUS_OK) {
            sgitool::reportStatus(kProgram, name, status);
            failed = true;
            continue;
        }
        if (printed) std::fputc('\n', stdout);
        sgitool::printInfo(stdout, name, info);
        printed = true;
    }
    return failed ? 1 : 0;
}

// ---- load -----------------------------------------------------------------

// Where load's rows go: an output file that appears when it is complete, or
// standard output.
class LoadOutput {
public:
    bool open(const std::string &name, bool toStdout, std::string *error) {
        toStdout_ = toStdout;
        if (!toStdout) return file_.create(name, error);
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        return true;
    }
    sgitool::OutputFile &file() { return file_; }
    bool write(const void *data, std::size_t size) {
        if (!toStdout_) return file_.write(data, size);
        return size == 0 || std::fwrite(data, 1, size, stdout) == size;
    }
    bool finish(std::string *error) {
        if (!toStdout_) return file_.commit(error);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            *error = "cannot write: " + sgitool::systemReason();
            return false;
        }
        return true;
    }

private:
    bool toStdout_ = false;
    sgitool::OutputFile file_;
};

// Loads the SGI file `in` into `outName` (standard output when toStdout)
// as `kind` says; a PNG at `pngLevel`.
bool loadFile(const toolkit::FilterModule &module, const std::string &in, const std::string &outName,
              FileKind kind, bool toStdout, int pngLevel, std::string *failure) {
    const std::string outShown = toStdout ? kStdout : outName;
    ImageFileInfo info{};
    std::int32_t status = toolkit::probeFile(module, in.c_str(), &info);
    if (status != STATUS_OK) return failStatus(failure, in, status);
    const std::int32_t width = info.width, height = info.height;
    const int channels = info.bitsPerPixel / 8;
    const bool loadable = info.bitsPerPixel == 8 || info.bitsPerPixel == 24 || info.bitsPerPixel == 32;
    if (loadable && kind == FileKind::Pgm && channels != 1)
        return fail(failure, outShown,
                    "a PGM file holds one channel, " + in + " has " + std::to_string(channels) +
                        " (write .pam or .png)");
    if (loadable && kind == FileKind::Ppm && channels != 3)
        return fail(failure, outShown,
                    "a PPM file holds three channels, " + in + " has " + std::to_string(channels) +
                        " (write .pam or .png)");
    if (loadable && kind == FileKind::Png && (width == 0 || height == 0))
        return fail(failure, outShown, "a PNG file cannot hold an empty picture");

    std::string error;
    LoadOutput out;
    if (kind == FileKind::Png) {
        // A PNG needs the whole picture: the rows as the writer lays them
        // out, sized only when this process can hold them.
        sgitool::PngPicture picture;
        if (loadable && !picture.make(width, height, channels, &error)) return fail(failure, in, error);
        BitmapDesc desc{};
        desc.width = width;
        desc.height = height;
        desc.bitsPerPixel = info.bitsPerPixel;
        desc.viewPerspective = info.viewPerspective;
        desc.colorOrder = info.colorOrder;
        std::int32_t delivered = 0;
        status = toolkit::loadRows(module, in.c_str(), desc,
                                   [&](const std::uint8_t *row, std::int32_t rowNumber, std::int32_t) -> std::int32_t {
                                       // Top row first, each once, as in PAM below.
                                       if (picture.height() == 0 || rowNumber != height - 1 - delivered) return 0;
                                       std::memcpy(picture.row(height - 1 - rowNumber), row, picture.stride());
                                       ++delivered;
                                       return 1;
                                   });
        if (status != STATUS_OK) return failStatus(failure, in, status);
        if (delivered != height)
            return fail(failure, in,
                        "the module delivered " + std::to_string(delivered) + " of " + std::to_string(height) +
                            " rows");
        if (!out.open(outName, false, &error)) return fail(failure, outName, error);
        if (!sgitool::writePng(out.file(), picture, pngLevel)) {
            // A write that failed has kept the system's reason (an empty
            // write then fails too), and commit() gives it.
            if (!out.file().write("", 0) && !out.finish(&error)) return fail(failure, outName, error);
            out.file().abandon();
            return fail(failure, outName, "cannot write the PNG");
        }
        if (!out.finish(&error)) return fail(failure, outName, error);
        return true;
    }

    // PAM and PNM rows go out as they come, top row first (row height - 1
    // first). The descriptor as a host prepares it from the probe's answer;
    // the module rewrites it from the header as it loads.
    BitmapDesc desc{};
    desc.width = width;
    desc.height = height;
    desc.bitsPerPixel = info.bitsPerPixel;
    desc.viewPerspective = info.viewPerspective;
    desc.colorOrder = info.colorOrder;
    if (!out.open(outName, toStdout, &error)) return fail(failure, outName, error);
    const std::size_t stride = static_cast<std::size_t>(width) * (loadable ? channels : 0);
    bool writeFailed = false;
    if (loadable) {
        const std::string header = sgitool::netpbmHeader(kind, width, height, channels);
        writeFailed = !out.write(header.data(), header.size());
    }

    std::int32_t expected = height - 1;
    bool outOfOrder = false;
    status = writeFailed ? STATUS_OK
                         : toolkit::loadRows(module, in.c_str(), desc,
                                             [&](const std::uint8_t *row, std::int32_t rowNumber,
                                                 std::int32_t) -> std::int32_t {
                                                 if (rowNumber != expected) {
                                                     outOfOrder = true;
                                                     return 0;
                                                 }
                                                 --expected;
                                                 if (!out.write(row, stride)) {
                                                     writeFailed = true;
                                                     return 0;
                                                 }
                                                 return 1;
                                             });
    if (outOfOrder) return fail(failure, in, "the module delivered its rows out of order");
    if (writeFailed) {
        // The writer kept the system's reason; finish() gives it and removes
        // the temporary file.
        out.finish(&error);
        return fail(failure, outShown, error);
    }
    if (status != STATUS_OK) return failStatus(failure, in, status);
    if (expected != -1)
        return fail(failure, in,
                    "the module delivered " + std::to_string(height - 1 - expected) + " of " +
                        std::to_string(height) + " rows");
    if (!out.finish(&error)) return fail(failure, outShown, error);
    return true;
}

// The kinds load writes, by the name --to gives them.
FileKind kindNamed(const std::string &name) {
    return name == "pam" ? FileKind::Pam : name == "pgm" ? FileKind::Pgm : name == "ppm" ? FileKind::Ppm
                                                                                          : FileKind::Png;
}

const std::vector<sgitool::OptionSpec> kLoadOptions = {
    {"--to", "to", nullptr, {"png", "pam", "ppm", "pgm"}},
    {"--png-level", "png-level", nullptr, {}, sgitool::kMinPngLevel, sgitool::kMaxPngLevel},
    {"-o", "dir", nullptr, {}},
    {"-j", "jobs", nullptr, {}, 1, kMaxJobs},
};

int commandLoad(const std::vector<std::string> &args) {
    sgitool::Options options;
    std::string error;
    if (!sgitool::parseOptions(args, kLoadOptions, &options, &error)) return usageError(error);
    const int jobs = jobsOf(options);
    const int pngLevel = std::stoi(options.get("png-level", std::to_string(sgitool::kDefaultPngLevel)));
    const std::vector<std::string> &names = options.operands;

    if (options.has("dir")) {
        if (names.empty()) return usageError("load -o DIR needs at least one FILE");
        for (const std::string &name : names)
            if (name == "-") return usageError("load -o DIR reads files by name, not standard input");
        const std::string to = options.get("to", "png");
        std::vector<sgitool::BatchItem> items;
        if (!sgitool::planBatch(names, options.get("dir", ""), "." + to, &items, &error)) {
            std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
            return 2;
        }
        auto module = openModule();
        if (!module) return 1;
        const FileKind kind = kindNamed(to);
        return runBatch(items, jobs, [&](const sgitool::BatchItem &item, std::string *failure) {
            return loadFile(*module, item.input, item.output, kind, false, pngLevel, failure);
        });
    }

    if (names.size() != 2) return usageError("load needs FILE and OUT (or -o DIR and FILE...)");
    if (options.has("jobs")) return usageError("-j goes with -o DIR");
    const std::string &in = names[0], &outName = names[1];
    if (in == "-") return usageError("load reads an SGI file by name, not standard input");
    const bool toStdout = outName == "-";
    FileKind kind;
    if (toStdout) {
        kind = kindNamed(options.get("to", "pam"));
        if (kind == FileKind::Png) return usageError("standard output takes PAM, PGM or PPM (--to pam, pgm or ppm)");
    } else {
        if (options.has("to")) return usageError("--to goes with -o DIR or OUT -; OUT's extension names its kind");
        kind = sgitool::fileKind(outName);
        if (kind != FileKind::Pam && kind != FileKind::Pgm && kind != FileKind::Ppm && kind != FileKind::Png)
            return usageError(outName + ": cannot write this kind of file (use .pam, .pgm, .ppm or .png)");
    }
    auto module = openModule();
    if (!module) return 1;
    std::string failure;
    if (!loadFile(*module, in, outName, kind, toStdout, pngLevel, &failure)) {
        std::fprintf(stderr, "%s: %s\n", kProgram, failure.c_str());
        return 1;
    }
    return 0;
}

// ---- save -----------------------------------------------------------------

struct SaveSettings {
    std::int32_t format = SGI_RLE_FORMAT_ID;
    std::int32_t bits = 0; // 0: the input's
};

// Saves `in` (standard input when "-") as the SGI file `outName`.
bool saveFile(const toolkit::FilterModule &module, const std::string &in, const std::string &outName,
              const SaveSettings &settings, std::string *failure) {
    std::string error;
    std::unique_ptr<sgitool::ImageRows> rows;
    const std::string inShown = in == "-" ? kStdin : in;
    // Standard input is copied to a temporary file first, whose rows can
    // then be read at their offsets as a file's are.
    sgitool::StagedInput staged;
    if (in == "-") {
        if (!staged.open(in, &error)) return fail(failure, inShown, error);
        rows = sgitool::openNetpbmRows(staged.path(), &error);
    } else {
        rows = sgitool::openImageRows(in, &error);
    }
    if (!rows) return fail(failure, inShown, error);
    const BitmapDesc &desc = rows->desc();
    // The header holds 16-bit sizes that a reader takes as signed.
    if (desc.width > 32767 || desc.height > 32767)
        return fail(failure, inShown,
                    std::to_string(desc.width) + " x " + std::to_string(desc.height) +
                        " is larger than an SGI file holds (32767 x 32767)");
    const std::int32_t bits = settings.bits != 0 ? settings.bits : desc.bitsPerPixel;

    // The module creates the file by name; it writes the temporary name, and
    // whatever it leaves behind on failure goes with it.
    sgitool::OutputFile out;
    if (!out.create(outName, &error)) return fail(failure, outName, error);
    out.closeHandle();
    const std::int32_t status =
        toolkit::saveRows(module, out.tempPath().c_str(), desc, bits, settings.format, rows->source());
    if (status != STATUS_OK) {
        out.abandon();
        if (!rows->failure().empty()) return fail(failure, inShown, rows->failure());
        return failStatus(failure, outName, status);
    }
    if (!out.commit(&error)) return fail(failure, outName, error);
    return true;
}

const std::vector<sgitool::OptionSpec> kSaveOptions = {
    {"--rle", "storage", "rle", {}},
    {"--verbatim", "storage", "verbatim", {}},
    {"--bits", "bits", nullptr, {"8", "24", "32"}},
    {"--ext", "ext", nullptr, {}},
    {"-o", "dir", nullptr, {}},
    {"-j", "jobs", nullptr, {}, 1, kMaxJobs},
};

int commandSave(const std::vector<std::string> &args) {
    sgitool::Options options;
    std::string error;
    if (!sgitool::parseOptions(args, kSaveOptions, &options, &error)) return usageError(error);
    const int jobs = jobsOf(options);
    SaveSettings settings;
    settings.format = options.get("storage", "rle") == "verbatim" ? SGI_VERBATIM_FORMAT_ID : SGI_RLE_FORMAT_ID;
    settings.bits = options.has("bits") ? std::stoi(options.get("bits", "0")) : 0;
    const std::vector<std::string> &names = options.operands;

    if (options.has("dir")) {
        if (names.empty()) return usageError("save -o DIR needs at least one FILE");
        for (const std::string &name : names)
            if (name == "-") return usageError("save -o DIR reads files by name, not standard input");
        std::string ext = options.get("ext", "sgi");
        if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
        if (ext.empty() || ext.find_first_of("/\\") != std::string::npos)
            return usageError("--ext takes an extension such as sgi or rgb, not " + options.get("ext", ""));
        std::vector<sgitool::BatchItem> items;
        if (!sgitool::planBatch(names, options.get("dir", ""), "." + ext, &items, &error)) {
            std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
            return 2;
        }
        auto module = openModule();
        if (!module) return 1;
        return runBatch(items, jobs, [&](const sgitool::BatchItem &item, std::string *failure) {
            return saveFile(*module, item.input, item.output, settings, failure);
        });
    }

    if (names.size() != 2) return usageError("save needs IN and OUT (or -o DIR and FILE...)");
    if (options.has("jobs")) return usageError("-j goes with -o DIR");
    if (options.has("ext")) return usageError("--ext goes with -o DIR");
    const std::string &in = names[0], &outName = names[1];
    if (outName == "-") return usageError("save writes an SGI file by name, not standard output");
    auto module = openModule();
    if (!module) return 1;
    std::string failure;
    if (!saveFile(*module, in, outName, settings, &failure)) {
        std::fprintf(stderr, "%s: %s\n", kProgram, failure.c_str());
        return 1;
    }
    return 0;
}

// ---- help -----------------------------------------------------------------

int commandHelp(const std::vector<std::string> &args) {
    if (args.empty()) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.size() > 1) return usageError("help takes one COMMAND");
    const std::string &command = args[0];
    const char *text = command == "info" ? kHelpInfo
                       : command == "load" ? kHelpLoad
                       : command == "save" ? kHelpSave
                       : command == "help" ? kUsage
                                           : nullptr;
    if (text == nullptr) return usageError("no command " + command);
    std::fputs(text, stdout);
    return 0;
}

int run(int argc, char **argv) {
    if (argc < 2) return usageError("no command given");
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h") return commandHelp({});
    if (command == "help") return commandHelp(args);
    if (command == "--version") return sgitool::printVersion(stdout, kProgram, toolkit::defaultModulePath()) ? 0 : 1;
    if (command == "info") return commandInfo(args);
    if (command == "load") return commandLoad(args);
    if (command == "save") return commandSave(args);
    return usageError("unknown command " + command);
}

} // namespace

int main(int argc, char **argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "%s: out of memory\n", kProgram);
        return 1;
    } catch (const std::exception &e) {
        // Caught, so that the stack unwinds and no temporary file is left.
        std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
        return 1;
    }
}
