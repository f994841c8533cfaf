// sgitool: the SGI filter module from the command line, through the
// stand-in host. `info` probes files, `load` turns SGI files into PAM, PGM,
// PPM or PNG, `save` writes SGI files from PAM, PBM, PGM, PPM, PNG, JPEG,
// BMP or TGA: one file and its output, or with -o DIR any number of files,
// several at once (batch.h). "-" is standard input (save) or output (load).
//
// Exit status: 0 done, 1 a file failed, 2 the command line is wrong.
#include <cerrno>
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
#include "messages.h"
#include "netpbm.h"
#include "options.h"
#include "png.h"
#include "report.h"
#include "sgi_facts.h"
#include "sniff.h"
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
    "usage: sgitool [--module PATH] COMMAND ...\n"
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
    "  help [COMMAND]                     describe a command (or COMMAND --help, -h)\n"
    "  --version                          the tool's and the module's versions\n"
    "\n"
    "  --module PATH    the filter module to use (also --module=PATH, or the\n"
    "                   environment's SGITOOL_MODULE=PATH); by default the one\n"
    "                   beside sgitool\n"
    "\n"
    "An option that takes a value takes it as --name VALUE or --name=VALUE. After\n"
    "-- every argument is a file name; a name that begins with - and holds a . or\n"
    "a / is a name wherever no option matches it.\n"
    "\n"
    "Exit status: 0 done; 1 a file could not be handled (its content, a file\n"
    "the system refuses, a write that failed); 2 a wrong command line (an\n"
    "unknown or contradictory option, a missing name, an OUT whose extension\n"
    "names no kind the command writes), with the command's usage on stderr.\n"
    "SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the files being written and\n"
    "exit 130, 143, 129 or 141 (on Windows Ctrl-C exits 130).\n";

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
    "then what sgitool itself reads from the file's header, which the probe\n"
    "does not report:\n"
    "\n"
    "  read by sgitool from the header:\n"
    "  bytes per sample: 1 or 2\n"
    "  channels: 1 to 4 (as stored)\n"
    "  rows ending with a terminating zero: N of M (run-length files only)\n"
    "\n"
    "with a blank line between files. FILE may be - (standard input), a FIFO\n"
    "or a device: it is read once, into a temporary file in TMPDIR. Before the\n"
    "module is called sgitool checks the file itself, so that a file that is\n"
    "missing, unreadable, a directory, empty, not an SGI file, cut within its\n"
    "header or larger than the module reads (32767) is named with that exact\n"
    "reason; what only the module can tell follows with its status. A file\n"
    "that fails is named on stderr; the other files are still probed and the\n"
    "exit status is 1.\n";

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

const char kHelpSave[] =
    "usage: sgitool save [--rle | --verbatim] [--bits 8|24|32] [--force] [--force-name] IN OUT\n"
    "       sgitool save [--rle | --verbatim] [--bits 8|24|32] [--force] [--force-name] [--ext EXT]\n"
    "                    -o DIR [-j N] FILE...\n"
    "\n"
    "Reads IN (PAM, PBM, PGM, PPM or PNM, binary or plain, of any maxval;\n"
    "PNG, JPEG, BMP or TGA) and saves it as the SGI file OUT. IN's kind is\n"
    "told by its first bytes; its extension only breaks ties (TGA has no\n"
    "signature), and when the two disagree a line on stderr says so. IN - reads\n"
    "standard input; IN may also be a FIFO or a device (read once, into a\n"
    "temporary file in TMPDIR).\n"
    "\n"
    "OUT's name (or --ext) ends in .sgi, .rgb, .rgba, .bw, .int or .inta; any\n"
    "other name is a wrong command line (exit 2) unless --force-name, so that no\n"
    "file is written under the name of another kind. An OUT that is IN itself (through\n"
    "any link) is refused. An existing OUT is replaced as for load (see sgitool\n"
    "help load): links followed, mode kept, read-only refused unless --force,\n"
    "hard links split.\n"
    "\n"
    "  --rle         run-length rows (the default)\n"
    "  --verbatim    uncompressed channel planes (not with --rle)\n"
    "  --bits N      8 (grey), 24 (RGB) or 32 (RGBA); by default the input's:\n"
    "                grey 8, RGB 24, RGBA and grey with alpha 32 (also --bits=N)\n"
    "  --force       replace an OUT that is read-only\n"
    "  --force-name  write OUT (or --ext) whatever its extension\n"
    "  --ext EXT     with -o: the outputs' extension (sgi by default; also\n"
    "                --ext=EXT)\n"
    "  -o DIR        save every FILE into DIR, as for load -o (also -oDIR, as there)\n"
    "  -j N          N files at once (by default one for each processor; also -jN)\n"
    "\n"
    "Binary netpbm files are read a row at a time as the module asks for the\n"
    "rows. Other kinds are decoded whole. Width and height may be at most 32767.\n"
    "Every output file appears only when it is complete.\n";

// The lines of a command's help up to its first blank line: its usage.
std::string usageOf(const char *help) {
    const char *end = std::strstr(help, "\n\n");
    return end ? std::string(help, end + 1) : std::string(help);
}

// How the command's options read an argument that reads two ways (options.h):
// a usage error says it, as it may be why the command line is wrong.
std::vector<std::string> commandLineNotes;

int usageError(const char *help, const std::string &message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    for (const std::string &note : commandLineNotes) std::fprintf(stderr, "%s: %s\n", kProgram, note.c_str());
    std::fputs(usageOf(help).c_str(), stderr);
    return 2;
}

// Ends a command that wrote to standard output: a write that failed there
// (a full disk, a closed descriptor) is a failure too.
int finishStdout(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const std::string reason = errno != 0 ? sgitool::systemReason() : "write error";
        std::fprintf(stderr, "%s: %s: %s: %s\n", kProgram, kStdout, sgitool::message::kStdoutWrite, reason.c_str());
        return 1;
    }
    return status;
}

// Prints a help text on standard output; the exit status.
int printHelp(const char *text) { return finishStdout(std::fputs(text, stdout) < 0 ? 1 : 0); }

// Reads a command's options against its table: -1 to go on, or the exit
// status to end with (a usage error, or the command's help printed).
int readOptions(const std::vector<std::string> &args, const std::vector<sgitool::OptionSpec> &table,
                const char *help, sgitool::Options *options) {
    std::string error;
    if (!sgitool::parseOptions(args, table, options, &error)) return usageError(help, error);
    commandLineNotes = options->notes;
    if (options->help) return printHelp(help);
    return -1;
}

// Notes of a command on one file: straight to stderr.
void noteOnStderr(const std::string &line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The end of a command on one file: its failure, if any, on stderr; the
// exit status.
int finishOne(bool converted, const std::string &failure) {
    if (converted) return 0;
    std::fprintf(stderr, "%s: %s\n", kProgram, failure.c_str());
    return 1;
}

std::unique_ptr<toolkit::FilterModule> openModule(const std::string &path) {
    std::string error;
    auto module = toolkit::FilterModule::open(path, toolkit::FilterModule::Binding::ByName, &error);
    if (!module) std::fprintf(stderr, "%s: cannot load the filter module %s: %s\n", kProgram, path.c_str(), error.c_str());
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
int runBatch(const std::vector<sgitool::BatchItem> &items, int jobs, const sgitool::ConvertFile &convert) {
    const sgitool::BatchOutcome outcome = sgitool::runBatch(
        kProgram, items, jobs,
        [&](const sgitool::BatchItem &item, const sgitool::Note &note, std::string *failure) {
            std::string error = sgitool::inputProblem(item.input);
            // A folder or a file that cannot be read among the inputs is
            // named as such, before any output is made for it.
            if (!error.empty()) return fail(failure, item.input, error);
            if (!sgitool::makeParentFolders(item.output, &error)) return fail(failure, item.output, error);
            return convert(item, note, failure);
        });
    return outcome.failed != 0 ? 1 : 0;
}

// ---- info -----------------------------------------------------------------

// The lines info adds after the probe's: the header's own facts.
void printHeaderFacts(std::FILE *out, const std::string &path, const sgitool::SgiHeaderFacts &facts) {
    std::fprintf(out, "read by sgitool from the header:\nbytes per sample: %d\nchannels: %u\n",
                 facts.bytesPerSample, static_cast<unsigned>(facts.channels));
    if (facts.storage != 1) return;
    const sgitool::RowEnds ends = sgitool::runLengthRowEnds(path, facts);
    std::fprintf(out, "rows ending with a terminating zero: %llu of %llu%s\n",
                 static_cast<unsigned long long>(ends.terminated), static_cast<unsigned long long>(ends.rows),
                 ends.complete ? "" : " (some rows could not be read)");
}

// Stages the input `name` and checks its header as the module would: the
// staged input, or false with the exact reason.
bool checkSgiInput(const std::string &name, sgitool::StagedInput &staged, sgitool::SgiHeaderFacts *facts,
                   std::string *failure) {
    const std::string shown = name == "-" ? kStdin : name;
    std::string error;
    sgitool::SgiStreamNeed need;
    if (!staged.open(name, need, &error)) return fail(failure, shown, error);
    error = sgitool::checkSgiHeader(staged.path(), staged.size(), facts);
    if (!error.empty()) return fail(failure, shown, error);
    return true;
}

int commandInfo(const std::vector<std::string> &args, const std::string &modulePath) {
    sgitool::Options options;
    if (const int ended = readOptions(args, {}, kHelpInfo, &options); ended >= 0) return ended;
    const std::vector<std::string> &files = options.operands;
    if (files.empty()) return usageError(kHelpInfo, "info needs at least one FILE");
    auto module = openModule(modulePath);
    if (!module) return 1;
    bool failed = false, printed = false;
    for (const std::string &name : files) {
        sgitool::StagedInput staged;
        sgitool::SgiHeaderFacts facts;
        std::string failure;
        if (!checkSgiInput(name, staged, &facts, &failure)) {
            std::fprintf(stderr, "%s: %s\n", kProgram, failure.c_str());
            failed = true;
            continue;
        }
        ImageFileInfo info{};
        std::int32_t status = toolkit::probeFile(*module, staged.path().c_str(), &info);
        if (status != STATUS_OK) {
            sgitool::reportStatus(kProgram, name == "-" ? kStdin : name, status);
            failed = true;
            continue;
        }
        if (printed) std::fputc('\n', stdout);
        sgitool::printInfo(stdout, name, info);
        printHeaderFacts(stdout, staged.path(), facts);
        printed = true;
    }
    return finishStdout(failed ? 1 : 0);
}

// ---- load -----------------------------------------------------------------

// Where load's rows go: an output file that appears when it is complete, or
// standard output.
class LoadOutput {
public:
    bool open(const std::string &name, bool toStdout, const sgitool::OutputFile::Options &options,
              std::string *error) {
        toStdout_ = toStdout;
        if (!toStdout) return file_.create(name, options, error);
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
            *error = sgitool::message::withSystemReason(sgitool::message::kStdoutWrite);
            return false;
        }
        return true;
    }

private:
    bool toStdout_ = false;
    sgitool::OutputFile file_;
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
              FileKind kind, bool toStdout, int pngLevel, bool force, const sgitool::Note &note,
              std::string *failure) {
    const std::string outShown = toStdout ? kStdout : outName;
    const std::string in = inName == "-" ? kStdin : inName; // as messages name it
    sgitool::StagedInput staged;
    sgitool::SgiHeaderFacts facts;
    if (!checkSgiInput(inName, staged, &facts, failure)) return false;
    if (!toStdout && !staged.copied() && sgitool::sameFile(inName, outName))
        return fail(failure, outName, sgitool::message::isInput(inName));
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
        note(std::string(kProgram) + ": " + outShown + ": a " + sgitool::kindName(kind) +
             " file has no alpha; the alpha channel is dropped");
    const sgitool::OutputFile::Options outOptions{force};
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
        sgitool::PngPicture picture;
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
        if (!sgitool::writePng(out.file(), picture, pngLevel)) {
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
        const std::string header = sgitool::netpbmHeader(kind, width, height, outChannels);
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
const std::vector<sgitool::OptionSpec> &loadOptions() {
    static const std::vector<sgitool::OptionSpec> table = {
        {"--to", "to", nullptr, {"png", "pam", "ppm", "pgm"}},
        {"--png-level", "png-level", nullptr, {}, sgitool::kMinPngLevel, sgitool::kMaxPngLevel},
        {"--force", "force", "yes", {}},
        {"-o", "dir", nullptr, {}},
        {"-j", "jobs", nullptr, {}, 1, kMaxJobs},
    };
    return table;
}

int commandLoad(const std::vector<std::string> &args, const std::string &modulePath) {
    sgitool::Options options;
    if (const int ended = readOptions(args, loadOptions(), kHelpLoad, &options); ended >= 0) return ended;
    std::string error;
    const int jobs = jobsOf(options);
    const int pngLevel = std::stoi(options.get("png-level", std::to_string(sgitool::kDefaultPngLevel)));
    const bool force = options.has("force");
    const std::vector<std::string> &names = options.operands;

    if (options.has("dir")) {
        if (names.empty()) return usageError(kHelpLoad, "load -o DIR needs at least one FILE");
        for (const std::string &name : names)
            if (name == "-") return usageError(kHelpLoad, "load -o DIR reads files by name, not standard input");
        const std::string to = options.get("to", "png");
        std::vector<sgitool::BatchItem> items;
        if (!sgitool::planBatch(names, options.get("dir", ""), "." + to, &items, &error))
            return usageError(kHelpLoad, error);
        auto module = openModule(modulePath);
        if (!module) return 1;
        const FileKind kind = kindNamed(to);
        return runBatch(items, jobs, [&](const sgitool::BatchItem &item, const sgitool::Note &note, std::string *failure) {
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
        kind = sgitool::fileKind(outName);
        if (kind != FileKind::Pam && kind != FileKind::Pgm && kind != FileKind::Ppm && kind != FileKind::Png)
            return usageError(kHelpLoad, outName + ": cannot write this kind of file (use .pam, .pgm, .ppm or .png)");
    }
    auto module = openModule(modulePath);
    if (!module) return 1;
    std::string failure;
    return finishOne(loadFile(*module, in, outName, kind, toStdout, pngLevel, force, noteOnStderr, &failure),
                     failure);
}

// ---- save -----------------------------------------------------------------

// The names save writes, unless --force-name.
const char kSgiNames[] =
    "save writes SGI files, named .sgi, .rgb, .rgba, .bw, .int or .inta (--force-name writes any name)";

struct SaveSettings {
    std::int32_t format = SGI_RLE_FORMAT_ID;
    std::int32_t bits = 0; // 0: the input's
    bool force = false;    // replace a read-only OUT
};

// Saves `in` (standard input when "-") as the SGI file `outName`.
bool saveFile(const toolkit::FilterModule &module, const std::string &in, const std::string &outName,
              const SaveSettings &settings, const sgitool::Note &note, std::string *failure) {
    std::string error;
    const std::string inShown = in == "-" ? kStdin : in;
    // Anything but a regular file (standard input, a FIFO, a device) is
    // copied to a temporary file first, whose rows can then be read at
    // their offsets as a file's are.
    sgitool::StagedInput staged;
    sgitool::ImageStreamNeed need(in == "-" ? "" : in);
    if (!staged.open(in, need, &error)) return fail(failure, inShown, error);
    if (!staged.copied() && sgitool::sameFile(in, outName))
        return fail(failure, outName, sgitool::message::isInput(in));
    std::string kindNote;
    const FileKind kind = sgitool::inputKind(staged.path(), in == "-" ? "" : in, &kindNote);
    if (!kindNote.empty()) note(std::string(kProgram) + ": " + inShown + ": " + kindNote);
    std::unique_ptr<sgitool::ImageRows> rows = sgitool::openImageRows(staged.path(), kind, &error);
    if (!rows) return fail(failure, inShown, error);
    const BitmapDesc &desc = rows->desc();
    // The header holds 16-bit sizes that a reader takes as signed.
    if (!sgitool::message::fitsSgi(static_cast<std::uint32_t>(desc.width), static_cast<std::uint32_t>(desc.height)))
        return fail(failure, inShown, sgitool::message::tooLargeForSgi(desc.width, desc.height));
    const std::int32_t bits = settings.bits != 0 ? settings.bits : desc.bitsPerPixel;

    // The module creates the file by name: it opens the temporary file
    // again, by a name that cannot make it anew once an interrupt has
    // removed it, and whatever it leaves behind on failure goes with it.
    sgitool::OutputFile out;
    if (!out.create(outName, sgitool::OutputFile::Options{settings.force}, &error))
        return fail(failure, outName, error);
    // The module writes through the host's descriptors: a write or create
    // that fails leaves the system's reason in errno.
    errno = 0;
    const std::int32_t status =
        toolkit::saveRows(module, out.reopenName().c_str(), desc, bits, settings.format, rows->source());
    const int systemError = status == STATUS_WRITE_FAILED || status == STATUS_CREATE_FAILED ? errno : 0;
    if (status != STATUS_OK) {
        out.abandon();
        if (!rows->failure().empty()) return fail(failure, inShown, rows->failure());
        return fail(failure, outName, sgitool::describeStatus(status, systemError));
    }
    if (!out.commit(&error)) return fail(failure, outName, error);
    return true;
}

// Made when the command runs, not before every command: the table is on
// the heap, and each command's start stays as small as it can be.
const std::vector<sgitool::OptionSpec> &saveOptions() {
    static const std::vector<sgitool::OptionSpec> table = {
        {"--rle", "storage", "rle", {}},
        {"--verbatim", "storage", "verbatim", {}},
        {"--bits", "bits", nullptr, {"8", "24", "32"}},
        {"--force", "force", "yes", {}},
        {"--force-name", "force-name", "yes", {}},
        {"--ext", "ext", nullptr, {}},
        {"-o", "dir", nullptr, {}},
        {"-j", "jobs", nullptr, {}, 1, kMaxJobs},
    };
    return table;
}

int commandSave(const std::vector<std::string> &args, const std::string &modulePath) {
    sgitool::Options options;
    if (const int ended = readOptions(args, saveOptions(), kHelpSave, &options); ended >= 0) return ended;
    std::string error;
    const int jobs = jobsOf(options);
    SaveSettings settings;
    settings.format = options.get("storage", "rle") == "verbatim" ? SGI_VERBATIM_FORMAT_ID : SGI_RLE_FORMAT_ID;
    settings.bits = options.has("bits") ? std::stoi(options.get("bits", "0")) : 0;
    settings.force = options.has("force");
    const std::vector<std::string> &names = options.operands;

    if (options.has("dir")) {
        if (names.empty()) return usageError(kHelpSave, "save -o DIR needs at least one FILE");
        for (const std::string &name : names)
            if (name == "-") return usageError(kHelpSave, "save -o DIR reads files by name, not standard input");
        std::string ext = options.get("ext", "sgi");
        if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
        if (ext.empty() || ext.find_first_of("/\\") != std::string::npos)
            return usageError(kHelpSave, "--ext takes an extension such as sgi or rgb, not " + options.get("ext", ""));
        if (!options.has("force-name") && sgitool::fileKind("x." + ext) != FileKind::Sgi)
            return usageError(kHelpSave, "--ext " + ext + ": " + kSgiNames);
        std::vector<sgitool::BatchItem> items;
        if (!sgitool::planBatch(names, options.get("dir", ""), "." + ext, &items, &error))
            return usageError(kHelpSave, error);
        auto module = openModule(modulePath);
        if (!module) return 1;
        return runBatch(items, jobs, [&](const sgitool::BatchItem &item, const sgitool::Note &note, std::string *failure) {
            return saveFile(*module, item.input, item.output, settings, note, failure);
        });
    }

    if (names.size() < 2) return usageError(kHelpSave, "save needs IN and OUT (or -o DIR and FILE...)");
    if (names.size() > 2)
        return usageError(kHelpSave, "save takes one IN and one OUT (-o DIR takes many FILEs); " +
                                         std::to_string(names.size()) + " names given");
    if (options.has("jobs")) return usageError(kHelpSave, "-j goes with -o DIR");
    if (options.has("ext")) return usageError(kHelpSave, "--ext goes with -o DIR");
    const std::string &in = names[0], &outName = names[1];
    if (outName == "-") return usageError(kHelpSave, "save writes an SGI file by name, not standard output");
    if (!options.has("force-name") && sgitool::fileKind(outName) != FileKind::Sgi)
        return usageError(kHelpSave, outName + ": " + kSgiNames);
    auto module = openModule(modulePath);
    if (!module) return 1;
    std::string failure;
    return finishOne(saveFile(*module, in, outName, settings, noteOnStderr, &failure), failure);
}

// ---- help -----------------------------------------------------------------

int commandHelp(const std::vector<std::string> &args) {
    if (args.empty()) return printHelp(kUsage);
    if (args.size() > 1) return usageError(kUsage, "help takes one COMMAND");
    const std::string &command = args[0];
    const char *text = command == "info" ? kHelpInfo
                       : command == "--help" || command == "-h" ? kUsage
                       : command == "load" ? kHelpLoad
                       : command == "save" ? kHelpSave
                       : command == "help" ? kUsage
                                           : nullptr;
    if (text == nullptr) return usageError(kUsage, "no command " + command);
    return printHelp(text);
}

int run(int argc, char **argv) {
    // The module: --module PATH before the command, else SGITOOL_MODULE,
    // else the one beside sgitool (found only when it is needed).
    int at = 1;
    std::string modulePath;
    for (; at < argc; ++at) {
        if (std::strcmp(argv[at], "--module") == 0) {
            if (at + 1 == argc) return usageError(kUsage, "--module needs a PATH");
            modulePath = argv[++at];
        } else if (std::strncmp(argv[at], "--module=", 9) == 0) {
            modulePath = argv[at] + 9;
        } else {
            break;
        }
    }
    if (at == argc) return usageError(kUsage, "no command given");
    const std::string command = argv[at];
    const std::vector<std::string> args(argv + at + 1, argv + argc);
    if (command == "--help" || command == "-h") return commandHelp({});
    if (command == "help") return commandHelp(args);
    if (modulePath.empty()) {
        const char *fromEnvironment = std::getenv("SGITOOL_MODULE");
        modulePath = fromEnvironment && *fromEnvironment ? fromEnvironment : toolkit::defaultModulePath();
    }
    if (command == "--version")
        return finishStdout(sgitool::printVersion(stdout, kProgram, modulePath) ? 0 : 1);
    if (command == "info") return commandInfo(args, modulePath);
    if (command == "load") return commandLoad(args, modulePath);
    if (command == "save") return commandSave(args, modulePath);
    return usageError(kUsage, "unknown command " + command);
}

} // namespace

int main(int argc, char **argv) {
    // Before any thread: an interrupt removes every temporary file.
    sgitool::takeInterrupts();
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
