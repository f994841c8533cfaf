// sgitool: the SGI filter module from the command line, through the
// stand-in host. `info` probes files, `check` validates them, `load` turns
// SGI files into PAM, PGM, PPM or PNG, `save` writes SGI files from PAM,
// PBM, PGM, PPM, PNG, JPEG, BMP or TGA: one file and its output, or with
// -o DIR any number of files, several at once (batch.h). "-" is standard
// input (save) or output (load).
//
// Exit status: 0 done, 1 a file failed, 2 the command line is wrong.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/report.h"
#include "files/temp_files.h"
#include "sgitool/command.h"
#include "toolkit.h"

namespace {

using namespace sgitool;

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
    if (command == "check") return commandCheck(args, modulePath);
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
