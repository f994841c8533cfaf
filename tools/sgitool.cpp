// sgitool: the SGI filter module from the command line, through the
// stand-in host. `info` probes files, `load` turns an SGI file into PAM,
// PGM, PPM or PNG, `save` writes an SGI file from PAM, PGM, PPM, PNG, JPEG,
// BMP or TGA.
//
// Exit status: 0 done, 1 a file failed, 2 the command line is wrong.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "files.h"
#include "image_io.h"
#include "netpbm.h"
#include "png.h"
#include "report.h"
#include "sgi_filter.h"
#include "toolkit.h"

namespace {

using sgitool::FileKind;

const char kProgram[] = "sgitool";

const char kUsage[] =
    "usage: sgitool COMMAND ...\n"
    "\n"
    "  info FILE...                       describe SGI files\n"
    "  load FILE OUT [--png-level N]      write an SGI file as .pam, .pgm, .ppm or .png\n"
    "  save IN OUT [--rle | --verbatim] [--bits 8|24|32]\n"
    "                                     write .pam, .pgm, .ppm, .png, .jpg, .bmp or\n"
    "                                     .tga as an SGI file\n"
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
    "usage: sgitool load FILE OUT [--png-level N]\n"
    "\n"
    "Loads the SGI file FILE (verbatim or run-length, 8, 24 or 32 bits per\n"
    "pixel) and writes OUT, chosen by its extension:\n"
    "\n"
    "  .pam  P7, TUPLTYPE GRAYSCALE, RGB or RGB_ALPHA\n"
    "  .pgm  P5, one channel only\n"
    "  .ppm  P6, three channels only\n"
    "  .png  any of them\n"
    "\n"
    "  --png-level N  1 (fastest) to 12 (smallest); 5 by default\n"
    "\n"
    "PAM, PGM and PPM are written as the rows arrive, one row held at a\n"
    "time; PNG holds the whole picture. OUT appears only when it is complete.\n";

const char kHelpSave[] =
    "usage: sgitool save IN OUT [--rle | --verbatim] [--bits 8|24|32]\n"
    "\n"
    "Reads IN (.pam, .pgm or .ppm of any maxval; .png, .jpg, .bmp or .tga)\n"
    "and saves it as the SGI file OUT.\n"
    "\n"
    "  --rle         run-length rows (the default)\n"
    "  --verbatim    uncompressed channel planes\n"
    "  --bits N      8 (grey), 24 (RGB) or 32 (RGBA); by default the input's:\n"
    "                grey 8, RGB 24, RGBA and grey with alpha 32\n"
    "\n"
    "Width and height may be at most 32767. OUT appears only when it is\n"
    "complete.\n";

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

int commandLoad(const std::vector<std::string> &allArgs) {
    std::vector<std::string> args;
    int pngLevel = sgitool::kDefaultPngLevel;
    for (std::size_t i = 0; i < allArgs.size(); ++i) {
        const std::string &a = allArgs[i];
        if (a == "--png-level" || a.rfind("--png-level=", 0) == 0) {
            std::string value;
            if (a == "--png-level") {
                if (i + 1 == allArgs.size()) return usageError("--png-level needs a level from 1 to 12");
                value = allArgs[++i];
            } else {
                value = a.substr(12);
            }
            const bool digits = !value.empty() && value.size() <= 2 &&
                                value.find_first_not_of("0123456789") == std::string::npos;
            pngLevel = digits ? std::stoi(value) : 0;
            if (pngLevel < sgitool::kMinPngLevel || pngLevel > sgitool::kMaxPngLevel)
                return usageError("--png-level takes 1 to 12, not " + value);
        } else if (a.size() > 1 && a[0] == '-') {
            return usageError("unknown option " + a);
        } else {
            args.push_back(a);
        }
    }
    if (args.size() != 2) return usageError("load needs FILE and OUT");
    const std::string &in = args[0], &outName = args[1];
    const FileKind kind = sgitool::fileKind(outName);
    if (kind != FileKind::Pam && kind != FileKind::Pgm && kind != FileKind::Ppm && kind != FileKind::Png)
        return usageError(outName + ": cannot write this kind of file (use .pam, .pgm, .ppm or .png)");
    auto module = openModule();
    if (!module) return 1;

    ImageFileInfo info{};
    std::int32_t status = toolkit::probeFile(*module, in.c_str(), &info);
    if (status != STATUS_OK) {
        sgitool::reportStatus(kProgram, in, status);
        return 1;
    }
    const std::int32_t width = info.width, height = info.height;
    const int channels = info.bitsPerPixel / 8;
    const bool loadable = info.bitsPerPixel == 8 || info.bitsPerPixel == 24 || info.bitsPerPixel == 32;
    if (loadable && kind == FileKind::Pgm && channels != 1) {
        sgitool::reportError(kProgram, outName,
                             "a PGM file holds one channel, " + in + " has " + std::to_string(channels) +
                                 " (write .pam or .png)");
        return 1;
    }
    if (loadable && kind == FileKind::Ppm && channels != 3) {
        sgitool::reportError(kProgram, outName,
                             "a PPM file holds three channels, " + in + " has " +
                                 std::to_string(channels) + " (write .pam or .png)");
        return 1;
    }
    if (loadable && kind == FileKind::Png && (width == 0 || height == 0)) {
        sgitool::reportError(kProgram, outName, "a PNG file cannot hold an empty picture");
        return 1;
    }

    std::string error;
    sgitool::OutputFile out;
    if (kind == FileKind::Png) {
        // A PNG needs the whole picture: the rows as the writer lays them
        // out, sized only when this process can hold them.
        sgitool::PngPicture picture;
        if (loadable && !picture.make(width, height, channels, &error)) {
            sgitool::reportError(kProgram, in, error);
            return 1;
        }
        BitmapDesc desc{};
        desc.width = width;
        desc.height = height;
        desc.bitsPerPixel = info.bitsPerPixel;
        desc.viewPerspective = info.viewPerspective;
        desc.colorOrder = info.colorOrder;
        std::int32_t delivered = 0;
        status = toolkit::loadRows(*module, in.c_str(), desc,
                                   [&](const std::uint8_t *row, std::int32_t rowNumber, std::int32_t) -> std::int32_t {
                                       // Top row first, each once, as in PAM below.
                                       if (picture.height() == 0 || rowNumber != height - 1 - delivered) return 0;
                                       std::memcpy(picture.row(height - 1 - rowNumber), row, picture.stride());
                                       ++delivered;
                                       return 1;
                                   });
        if (status != STATUS_OK) {
            sgitool::reportStatus(kProgram, in, status);
            return 1;
        }
        if (delivered != height) {
            sgitool::reportError(kProgram, in, "the module delivered " + std::to_string(delivered) + " of " +
                                                   std::to_string(height) + " rows");
            return 1;
        }
        if (!out.create(outName, &error)) {
            sgitool::reportError(kProgram, outName, error);
            return 1;
        }
        if (!sgitool::writePng(out, picture, pngLevel)) {
            out.abandon();
            sgitool::reportError(kProgram, outName, "cannot write the PNG");
            return 1;
        }
        if (!out.commit(&error)) {
            sgitool::reportError(kProgram, outName, error);
            return 1;
        }
        return 0;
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
    if (!out.create(outName, &error)) {
        sgitool::reportError(kProgram, outName, error);
        return 1;
    }
    const std::size_t stride = static_cast<std::size_t>(width) * (loadable ? channels : 0);
    bool writeFailed = false;
    if (loadable) {
        const std::string header = sgitool::netpbmHeader(kind, width, height, channels);
        writeFailed = !out.write(header.data(), header.size());
    }

    std::int32_t expected = height - 1;
    bool outOfOrder = false;
    status = writeFailed ? STATUS_OK
                         : toolkit::loadRows(*module, in.c_str(), desc,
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
    if (outOfOrder) {
        sgitool::reportError(kProgram, in, "the module delivered its rows out of order");
        return 1;
    }
    if (writeFailed) {
        // The writer kept the system's reason; commit() gives it and removes
        // the temporary file.
        out.commit(&error);
        sgitool::reportError(kProgram, outName, error);
        return 1;
    }
    if (status != STATUS_OK) {
        sgitool::reportStatus(kProgram, in, status);
        return 1;
    }
    if (expected != -1) {
        sgitool::reportError(kProgram, in, "the module delivered " + std::to_string(height - 1 - expected) +
                                               " of " + std::to_string(height) + " rows");
        return 1;
    }
    if (!out.commit(&error)) {
        sgitool::reportError(kProgram, outName, error);
        return 1;
    }
    return 0;
}

// ---- save -----------------------------------------------------------------

int commandSave(const std::vector<std::string> &args) {
    std::vector<std::string> names;
    std::int32_t format = SGI_RLE_FORMAT_ID;
    std::int32_t bits = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--rle") {
            format = SGI_RLE_FORMAT_ID;
        } else if (a == "--verbatim") {
            format = SGI_VERBATIM_FORMAT_ID;
        } else if (a == "--bits" || a.rfind("--bits=", 0) == 0) {
            std::string value;
            if (a == "--bits") {
                if (i + 1 == args.size()) return usageError("--bits needs 8, 24 or 32");
                value = args[++i];
            } else {
                value = a.substr(7);
            }
            if (value != "8" && value != "24" && value != "32")
                return usageError("--bits takes 8, 24 or 32, not " + value);
            bits = std::stoi(value);
        } else if (a.size() > 1 && a[0] == '-') {
            return usageError("unknown option " + a);
        } else {
            names.push_back(a);
        }
    }
    if (names.size() != 2) return usageError("save needs IN and OUT");
    const std::string &in = names[0], &outName = names[1];
    auto module = openModule();
    if (!module) return 1;

    std::string error;
    toolkit::Bitmap bitmap;
    if (!sgitool::readImage(in, bitmap, &error)) {
        sgitool::reportError(kProgram, in, error);
        return 1;
    }
    // The header holds 16-bit sizes that a reader takes as signed.
    if (bitmap.desc.width > 32767 || bitmap.desc.height > 32767) {
        sgitool::reportError(kProgram, in,
                             std::to_string(bitmap.desc.width) + " x " + std::to_string(bitmap.desc.height) +
                                 " is larger than an SGI file holds (32767 x 32767)");
        return 1;
    }
    if (bits == 0) bits = bitmap.desc.bitsPerPixel;

    // The module creates the file by name; it writes the temporary name, and
    // whatever it leaves behind on failure goes with it.
    sgitool::OutputFile out;
    if (!out.create(outName, &error)) {
        sgitool::reportError(kProgram, outName, error);
        return 1;
    }
    out.closeHandle();
    std::int32_t status = toolkit::saveBitmap(*module, out.tempPath().c_str(), bitmap, bits, format);
    if (status != STATUS_OK) {
        out.abandon();
        sgitool::reportStatus(kProgram, outName, status);
        return 1;
    }
    if (!out.commit(&error)) {
        sgitool::reportError(kProgram, outName, error);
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
