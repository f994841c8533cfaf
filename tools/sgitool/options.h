// The command line of sgitool's commands, read against a table of the
// options a command takes. An option is given as "--name VALUE",
// "--name=VALUE", or for a one-letter one also "-x VALUE" and "-xVALUE";
// a flag names the value it sets ("--rle" sets storage to rle), and two
// flags that set the same thing to different values contradict each other
// and are refused. "-" alone is an operand (standard input or output), as is
// everything after "--" ("--" too, the second time). "-h" and "--help" ask
// for the command's help.
//
// Names that begin with "-", wherever they stand (before a FILE, after one,
// as OUT), follow one rule: an argument that begins with a single "-" and
// holds a "." or a "/" is a name, unless it is an option letter with a value
// attached that reads as one of that option's values. A number's value
// reads as one when it is a number, digits with at most one "." ("-j4";
// "-j1.5" reads as one, and is refused as no whole number); a choice's when
// it is one of the choices; a name's never, as a name attached to an option
// holds no "." or "/" ("-oDIR"). So "-q.ppm", "-j2.ppm", "-jx.png", "-o.x"
// and "-dash.png" are names, and "-out.pam" is one too, with a note for a
// usage error to say how the option is written ("-o ut.pam"). Any other
// argument that begins with "-" is an option, and one that is unknown or
// has a bad value ("-jx", "-j0") is refused.
#ifndef SGITOOL_OPTIONS_H
#define SGITOOL_OPTIONS_H

#include <map>
#include <string>
#include <vector>

namespace sgitool {

// One option of a command, in the command's table: what the parser reads
// and everything its documentation says of it, so that each option is
// written once. The help text's option list (withOptionList()), the usage
// lines, the manual page's SYNOPSIS and OPTIONS and the bash completion
// are all made from the tables (option_docs.h). A row, with designated
// initializers:
//
//   {.name = "-j", .key = "jobs", .min = 1, .max = kMaxJobs, .valueName = "N",
//    .help = "N files at once (by default one for each processor; also -jN)", .with = "-o"},
struct OptionSpec {
    const char *name;  // "--bits" or "-j": the name the documentation gives first
    const char *key;   // what it sets
    const char *value = nullptr; // a flag's value; null when the option takes one
    std::vector<std::string> choices = {}; // the values allowed; empty: any
    long min = 0, max = 0;            // max > 0: a whole number from min to max
    const char *alias = nullptr;      // another name for it: "--quiet" for "-q"
    // The value's name in the documentation: "N", "KIND", "DIR"; "DIR" is
    // completed with folders, "LIST", "PATH" and "FILE" with files.
    const char *valueName = nullptr;
    // The line of the command's help, unwrapped (it is wrapped to the
    // help's column); it may name the lists of kinds (withKindLists()).
    const char *help = nullptr;
    // The option it goes with, when it is taken only with another: "-o"
    // (the form "load -o"), "--files-from". The usage lines show it only
    // where that one stands.
    const char *with = nullptr;
    // Values the completion offers where the option takes any ("--ext":
    // the names of SGI files).
    std::vector<std::string> offered = {};
};

// Every name of the option: its name, then its alias.
std::vector<std::string> namesOf(const OptionSpec &spec);
// -h and --help, which every command reads (parseOptions()), as a row
// for the documentation.
OptionSpec helpOption(const char *help);

struct Options {
    std::map<std::string, std::string> values; // key to the last value given
    std::vector<std::string> operands;
    bool help = false; // -h or --help was given
    // How an argument that reads two ways was read, for a usage error to
    // say: "-oout/dir was taken as a file name (for the option -o, write
    // -o out/dir)".
    std::vector<std::string> notes;

    bool has(const std::string &key) const { return values.count(key) != 0; }
    std::string get(const std::string &key, const std::string &otherwise) const {
        auto it = values.find(key);
        return it == values.end() ? otherwise : it->second;
    }
};

// false with the reason (an unknown option, a missing or wrong value).
bool parseOptions(const std::vector<std::string> &args, const std::vector<OptionSpec> &table,
                  Options *out, std::string *error);

} // namespace sgitool

#endif
