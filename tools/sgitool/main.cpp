// sgitool: the SGI filter module from the command line, through the
// stand-in host. `info` probes files, `check` validates them, `load` turns
// SGI files into the kinds it writes and `save` writes SGI files from the
// kinds it reads (formats/kinds.h): one file and its output, or with
// -o DIR any number of files, several at once (batch.h); `optimize`
// rewrites SGI files smaller. "-" is standard
// input (save) or output (load).
//
// Exit status: 0 done, 1 a file failed, 2 the command line is wrong.
#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <new>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/report.h"
#include "files/names.h"
#include "files/temp_files.h"
#include "sgitool/command.h"
#include "sgitool/option_docs.h"
#include "toolkit.h"

namespace {

using namespace sgitool;

// The command line as UTF-8, the program's name first.
int run(const std::vector<std::string> &argv) {
    const char *const kUsage = usageText();
    // The module: --module PATH before the command, else SGITOOL_MODULE,
    // else the one beside sgitool (found only when it is needed).
    std::size_t at = 1;
    std::string modulePath;
    for (; at < argv.size(); ++at) {
        if (argv[at] == "--module") {
            if (at + 1 == argv.size()) return usageError(kUsage, "--module needs a PATH");
            modulePath = argv[++at];
        } else if (argv[at].rfind("--module=", 0) == 0) {
            modulePath = argv[at].substr(9);
        } else {
            break;
        }
    }
    if (at == argv.size()) return usageError(kUsage, "no command given");
    const std::string command = argv[at];
    const std::vector<std::string> args(argv.begin() + static_cast<std::ptrdiff_t>(at) + 1, argv.end());
    if (command == "--help" || command == "-h") return commandHelp({});
    if (command == "help") return commandHelp(args);
    // What the build makes the manual page of, and what the completion
    // asks (option_docs.h); not in the usage.
    if (command == "--generate" || command == "--complete-commands" || command == "--complete-options")
        return commandGenerate(command, args);
    if (modulePath.empty()) {
        modulePath = environmentValue("SGITOOL_MODULE");
        if (modulePath.empty()) modulePath = toolkit::defaultModulePath();
    }
    if (command == "--version")
        return finishStdout(sgitool::printVersion(stdout, kProgram, modulePath) ? 0 : 1);
    if (command == "info") return commandInfo(args, modulePath);
    if (command == "check") return commandCheck(args, modulePath);
    if (command == "load") return commandLoad(args, modulePath);
    if (command == "save") return commandSave(args, modulePath);
    if (command == "optimize") return commandOptimize(args, modulePath);
    return usageError(kUsage, "unknown command " + command);
}

int runCaught(const std::vector<std::string> &argv) {
    try {
        return run(argv);
    } catch (const std::bad_alloc &) {
        printText(stderr, "%s: out of memory\n", kProgram);
        return 1;
    } catch (const std::exception &e) {
        // Caught, so that the stack unwinds and no temporary file is left.
        printText(stderr, "%s: %s\n", kProgram, e.what());
        return 1;
    }
}

} // namespace

#ifdef _WIN32
// The command line as UTF-16, which holds every name (main()'s would be in
// the ANSI code page, which holds few).
extern "C" int wmain(int argc, wchar_t **argv) {
    // Before any thread: an interrupt removes every temporary file.
    sgitool::takeInterrupts();
    return runCaught(argumentsOf(argc, argv));
}
#else
int main(int argc, char **argv) {
    // Before any thread: an interrupt removes every temporary file.
    sgitool::takeInterrupts();
#ifdef __GLIBC__
    // A batch decodes picture after picture of much the same sizes: the
    // memory of one is kept for the next (up to 64 MiB a block, not given
    // back to the system at each free), which then writes to pages it
    // has already, rather than fault in fresh ones.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
    return runCaught(std::vector<std::string>(argv, argv + argc));
}
#endif
