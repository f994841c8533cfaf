// sgitool help: the tool's usage, and each command's help by its name.
#include <string>

#include "formats/kinds.h"
#include "sgitool/check.h"
#include "sgitool/command.h"

namespace sgitool {

namespace {

// Its lists of kinds are filled in from the table of kinds (withKindLists()).
const char kUsageText[] =
    "usage: sgitool [--module PATH] COMMAND ...\n"
    "\n"
    "  info FILE...                       describe SGI files\n"
    "  check [-v] [--json] [--strict] [-r] [-j N] FILE...\n"
    "                                     check SGI files: every fault, where it is,\n"
    "                                     and what readers and the module make of it\n"
    "  load FILE OUT [--png-level N]      write an SGI file as <load-ext>\n"
    "                                     (OUT - : standard output)\n"
    "  load [--to <to|>] [--png-level N] -o DIR [-j N] [-r] FILE...\n"
    "                                     write many SGI files into DIR\n"
    "  save IN OUT [--rle | --verbatim] [--bits 8|24|32] [--exact]\n"
    "                                     write .pam, .pbm, .pgm, .ppm, .pnm, .png, .jpg,\n"
    "                                     .bmp, .tga or SGI as an SGI file, its run-length\n"
    "                                     rows terminated (IN, OUT - : standard input,\n"
    "                                     output)\n"
    "  save [--rle | --verbatim] [--bits 8|24|32] [--ext EXT] -o DIR [-j N] [-r]\n"
    "       FILE...\n"
    "                                     write many files into DIR as SGI files\n"
    "  optimize [--dry-run] [-o DIR] [-j N] FILE...\n"
    "                                     rewrite SGI files into the smallest file every\n"
    "                                     reader takes, without loss\n"
    "  help [COMMAND]                     describe a command (or COMMAND --help, -h)\n"
    "  --version                          the tool's and the module's versions\n"
    "\n"
    "  --module PATH    the filter module to use (also --module=PATH, or the\n"
    "                   environment's SGITOOL_MODULE=PATH); by default the one\n"
    "                   beside sgitool, or the one installed with it\n"
    "\n"
    "An option that takes a value takes it as --name VALUE or --name=VALUE. After\n"
    "-- every argument is a file name; a name that begins with - and holds a . or\n"
    "a / is a name wherever no option matches it. The commands that take FILE...\n"
    "take --files-from LIST too, for more files than a command line holds. On\n"
    "Windows, where the shell leaves them to the program, sgitool expands the\n"
    "wildcards * and ? in a FILE itself (regardless of case, in name order).\n"
    "\n"
    "Exit status: 0 done; 1 a file could not be handled (its content, a file\n"
    "the system refuses, a write that failed, inputs that would write one\n"
    "output); 2 a wrong command line (an unknown or contradictory option, a\n"
    "missing name, an OUT whose extension names no kind the command writes),\n"
    "with the command's usage on stderr.\n"
    "SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the files being written and\n"
    "exit 130, 143, 129 or 141 (on Windows Ctrl-C exits 130).\n";

} // namespace

const char *usageText() {
    static const std::string usage = withKindLists(kUsageText);
    return usage.c_str();
}

int commandHelp(const std::vector<std::string> &args) {
    const char *const kUsage = usageText();
    if (args.empty()) return printHelp(kUsage);
    if (args.size() > 1) return usageError(kUsage, "help takes one COMMAND");
    const std::string &command = args[0];
    if (command == "check") return printHelp(checkHelp().c_str());
    const char *text = command == "info" ? kHelpInfo
                       : command == "--help" || command == "-h" ? kUsage
                       : command == "load" ? loadHelp()
                       : command == "save" ? saveHelp()
                       : command == "optimize" ? kHelpOptimize
                       : command == "help" ? kUsage
                                           : nullptr;
    if (text == nullptr) return usageError(kUsage, "no command " + command);
    return printHelp(text);
}

} // namespace sgitool
