// What sgitool says of its options, made from the commands' tables of
// options (options.h), which are the only place an option is written: each
// help text's usage lines and option list, the tool's usage, the manual
// page's SYNOPSIS and OPTIONS (docs/sgitool.1.in, filled in by the build
// from `sgitool --generate man-synopsis` and `--generate man-options`), and
// the answers the bash completion asks for as it completes
// (`sgitool --complete-commands`, `sgitool --complete-options [COMMAND]`).
//
// An option is added with a row in its command's table: its names, what
// it sets, its value's name and choices or range, the option it goes with
// ("-o" for a batch's own) and its help line; the manual page takes its
// entry from option_manual.cpp where that has one, else the help line.
#ifndef SGITOOL_SGITOOL_OPTION_DOCS_H
#define SGITOOL_SGITOOL_OPTION_DOCS_H

#include <cstddef>
#include <string>
#include <vector>

#include "sgitool/options.h"

namespace sgitool {

// The option of a command's batch form (load -o DIR): an option that goes
// with it is documented as taken by that form ("load -o").
constexpr char kBatchOption[] = "-o";

// One way to call a command: its operands ("FILE OUT", "[FILE...]"), the
// option that the form requires (null for none: "-o" for load -o DIR), and
// what the form does, for the tool's usage (null: not listed there).
struct CommandForm {
    const char *operands;
    const char *with;
    const char *summary;
};

struct CommandDoc {
    const char *name;
    const std::vector<OptionSpec> &(*options)();
    std::vector<CommandForm> forms;
    std::size_t column; // where the help lines of its option list begin
};

// One piece of a usage line: an operand, or an option (or flags that set
// one thing to different values, "--rle | --verbatim") with the options
// that go with it nested ("--files-from LIST [-0]"), optional or not.
struct UsageItem {
    std::string operand; // empty for an option
    std::vector<const OptionSpec *> alternatives, nested;
    bool optional = true;
};
std::vector<UsageItem> usageItems(const CommandDoc &doc, const CommandForm &form);
// What the documentation calls an option's value: its choices ("8|24|32")
// where `choices` and they are few, else its name ("N").
std::string valueText(const OptionSpec &spec, bool choices);

// Every command, in the order the usage lists them (help.cpp), and the
// options the tool takes before a command.
const std::vector<CommandDoc> &commandDocs();
const CommandDoc *commandDoc(const std::string &name);
const std::vector<OptionSpec> &toolOptions();

// `text` in lines of at most `width` columns, each after `indent` (the
// first line's indent already written), ending with a newline.
std::string wrapped(const std::string &text, std::size_t indent, std::size_t width);

// The help lines of `table`: each option's names and value, then its help
// wrapped at `column` to 79 columns.
std::string optionList(const std::vector<OptionSpec> &table, std::size_t column);
// The usage lines of the command: "usage: sgitool load ..." for its first
// form, "       sgitool load ..." for the others.
std::string usageLines(const CommandDoc &doc);
// The overview of the tool's usage: each command's forms with a summary,
// its options as "[options]" ("load -o DIR FILE... [options]").
std::string commandOverview();
// `text` with "<usage>\n" replaced by the command's usage lines and
// "<options>\n" by its option list, then its lists of kinds filled in
// (withKindLists()).
std::string withOptionDocs(const std::string &command, const char *text);

// The manual page's SYNOPSIS and OPTIONS, in man(7) macros (man_docs.cpp).
std::string manSynopsis();
std::string manOptions();
// The manual page's paragraph on the option named `name`, in man(7)
// macros; null where the help line says it all (option_manual.cpp).
const char *manualText(const std::string &name);

// The words of `text`, one space or more between them.
std::vector<std::string> wordsIn(const std::string &text);

// sgitool --generate WHAT, --complete-commands and --complete-options
// [COMMAND]: the exit status.
int commandGenerate(const std::string &command, const std::vector<std::string> &args);

} // namespace sgitool

#endif
