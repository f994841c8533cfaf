// sgitool help: the tool's usage, and each command's help by its name.
#include <string>

#include "formats/kinds.h"
#include "sgitool/check.h"
#include "sgitool/command.h"
#include "sgitool/option_docs.h"

namespace sgitool {

namespace {

// The commands and the tool's options are filled in from the tables
// (commandOverview(), optionList()), the lists of kinds from the table of
// kinds (withKindLists()).
const char kUsageText[] =
    "usage: sgitool [--module PATH] COMMAND ...\n"
    "\n"
    "<overview>\n"
    "\n"
    "<options>\n"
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

// The table of options of `help`: none but -h.
const std::vector<OptionSpec> &helpOptions() {
    // A static empty table, since the function returns a reference that must outlive the call.
    static const std::vector<OptionSpec> none;
    return none;
}

} // namespace

// Each row names a command's option function rather than calling it, so building this list builds
// none of those option tables. The list is made on the first call and kept until the program ends,
// which keeps the pointers commandDoc() hands out valid. A command added here needs a branch in
// commandHelp() as well, which does not consult this list.
const std::vector<CommandDoc> &commandDocs() {
    static const std::vector<CommandDoc> docs = {
        {"info", infoOptions, {{"FILE...", nullptr, "describe SGI files"}, {"[FILE...]", "--files-from", nullptr}}, 21},
        {"check",
         checkOptions,
         {{"FILE...", nullptr,
           "check SGI files: every fault, where it is, and what readers and the module make of it"},
          {"[FILE...]", "--files-from", nullptr}},
         12},
        {"load",
         loadOptions,
         {{"FILE OUT", nullptr, "write an SGI file as <load-ext> (OUT - : standard output)"},
          {"FILE...", kBatchOption, "write many SGI files into DIR"}},
         19},
        {"save",
         saveOptions,
         {{"IN OUT", nullptr,
           "write <save-ext> as an SGI file, its run-length rows terminated (IN, OUT - : standard input, "
           "output)"},
          {"FILE...", kBatchOption, "write many files into DIR as SGI files"}},
         16},
        {"optimize",
         optimizeOptions,
         {{"FILE...", nullptr, "rewrite SGI files into the smallest file every reader takes, without loss"},
          {"FILE...", kBatchOption, nullptr}},
         19},
        {"help", helpOptions, {{"[COMMAND]", nullptr, "describe a command (or COMMAND --help, -h)"}}, 19},
    };
    return docs;
}

// Looks a command up by its exact name, case included, and returns a pointer into the static list,
// or null when no row matches: "load" finds its row, "--help" finds none. Callers must test for
// null and must not free the result.
const CommandDoc *commandDoc(const std::string &name) {
    for (const CommandDoc &doc : commandDocs())
        if (name == doc.name) return &doc;
    return nullptr;
}

// The options of the tool itself rather than of a command; usageText() lists them under the
// usage's options.
const std::vector<OptionSpec> &toolOptions() {
    static const std::vector<OptionSpec> table = {
        {.name = "--module",
         .key = "module",
         .valueName = "PATH",
         .help = "the filter module to use (also --module=PATH, or the environment's SGITOOL_MODULE=PATH); by "
                 "default the one beside sgitool, or the one installed with it"},
        {.name = "--version", .key = "version", .value = "yes", .help = "the tool's and the module's versions"},
        helpOption("the usage (before a command), or the command's help (after one)"),
    };
    return table;
}

// Builds the whole usage on the first call and keeps it in a static string, so the returned
// pointer stays valid and callers free nothing.
const char *usageText() {
    static const std::string usage = [] {
        std::string text = kUsageText;
        // 11 is the length of the marker with its newline, and 10 that of the next one, so each
        // inserted text has to bring its own line end. Both numbers must follow a change of the
        // markers, and a marker that is absent from the text makes replace() throw
        // std::out_of_range.
        text.replace(text.find("<overview>\n"), 11, commandOverview());
        text.replace(text.find("<options>\n"), 10, optionList(toolOptions(), 19));
        // Must come after the two replacements: kUsageText has no kind markers of its own, while
        // the descriptions in commandDocs() hold <load-ext> and <save-ext>.
        return withKindLists(text.c_str());
    }();
    return usage.c_str();
}

// Without a name the tool's usage goes to standard output. More than one name, or an unknown one,
// is a usage error, which puts the same text on stderr and gives 2.
int commandHelp(const std::vector<std::string> &args) {
    const char *const kUsage = usageText();
    if (args.empty()) return printHelp(kUsage);
    if (args.size() > 1) return usageError(kUsage, "help takes one COMMAND");
    const std::string &command = args[0];
    // Handled apart from the chain below because checkHelp() gives a string object, not a C
    // string. Its c_str() is used within the same expression, so it holds even if that string is a
    // temporary.
    if (command == "check") return printHelp(checkHelp().c_str());
    // The help option and the word help itself both lead to the tool's usage; null marks a name
    // that is no command.
    const char *text = command == "info" ? infoHelp()
                       : command == "--help" || command == "-h" ? kUsage
                       : command == "load" ? loadHelp()
                       : command == "save" ? saveHelp()
                       : command == "optimize" ? optimizeHelp()
                       : command == "help" ? kUsage
                                           : nullptr;
    if (text == nullptr) return usageError(kUsage, "no command " + command);
    return printHelp(text);
}

} // namespace sgitool
