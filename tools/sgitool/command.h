// What sgitool's commands share: how a command ends (its usage on a wrong
// command line, standard output checked, one file's failure reported), the
// module opened, a batch run, an SGI input staged and checked, and the
// commands themselves, each in a file of its own (info.cpp, check.cpp,
// load.cpp, save.cpp, optimize.cpp, help.cpp), dispatched by main.cpp.
//
// Exit status: 0 done, 1 a file failed, 2 the command line is wrong.
#ifndef SGITOOL_SGITOOL_COMMAND_H
#define SGITOOL_SGITOOL_COMMAND_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/staged_input.h"
#include "formats/sgi_facts.h"
#include "sgitool/batch.h"
#include "sgitool/options.h"
#include "toolkit.h"

namespace sgitool {

constexpr char kProgram[] = "sgitool";
// The most files at once -j takes.
constexpr long kMaxJobs = 1024;
// What "-" stands for in messages.
constexpr char kStdin[] = "standard input";
constexpr char kStdout[] = "standard output";

// The commands, with the module at `modulePath`; each returns the exit
// status.
int commandInfo(const std::vector<std::string> &args, const std::string &modulePath);
// check: 0 when no file fails (with --strict, when none warns either).
int commandCheck(const std::vector<std::string> &args, const std::string &modulePath);
int commandLoad(const std::vector<std::string> &args, const std::string &modulePath);
int commandSave(const std::vector<std::string> &args, const std::string &modulePath);
int commandOptimize(const std::vector<std::string> &args, const std::string &modulePath);
int commandHelp(const std::vector<std::string> &args);

// Each command's help, its usage first; usageText() is the tool's. Their
// usage lines and option lists are made from the command's table of
// options, and their lists of kinds from the table of kinds
// (option_docs.h).
const char *usageText();
const char *infoHelp();
const char *loadHelp();
const char *saveHelp();
const char *optimizeHelp();
// Each command's table of options, which its help, the manual page and
// the completion are made from.
const std::vector<OptionSpec> &infoOptions();
const std::vector<OptionSpec> &checkOptions();
const std::vector<OptionSpec> &loadOptions();
const std::vector<OptionSpec> &saveOptions();
const std::vector<OptionSpec> &optimizeOptions();

// A wrong command line: the message, any note on how an argument was read,
// and the usage of `help` on stderr; exit status 2.
int usageError(const char *help, const std::string &message);
// Ends a command that wrote to standard output: a write that failed there
// (a full disk, a closed descriptor) is a failure too.
int finishStdout(int status);
// Prints a help text on standard output; the exit status.
int printHelp(const char *text);
// Reads a command's options against its table: -1 to go on, or the exit
// status to end with (a usage error, or the command's help printed).
int readOptions(const std::vector<std::string> &args, const std::vector<OptionSpec> &table, const char *help,
                Options *options);
// The options that give files in a list (--files-from LIST; -0 and --null
// for NUL-separated names) after a command's own: --files-from with the
// command's help line for it, taken with `with` ("-o", or null for any).
std::vector<OptionSpec> withNameListOptions(std::vector<OptionSpec> table, const char *filesFromHelp,
                                            const char *with = nullptr);
// The files a command is given: its operands (on Windows with their
// wildcards expanded, files/wildcards.h), then the names of
// --files-from. -1 to go on, or the exit status to end with: 2 for a wrong
// command line (`noneGiven` when neither gives a file), 1 when the list
// cannot be read (the reason on stderr).
int readFileNames(const Options &options, const char *help, const char *noneGiven,
                  std::vector<std::string> *names);
// A batch's own option (-j, --keep-ext, --files-from, -0, -r) without -o DIR:
// the usage error's exit status; -1 when there is none.
int refuseBatchOptions(const Options &options, const char *help);
// Notes of a command on one file: straight to stderr.
void noteOnStderr(const std::string &line);
// `note`, or with -q (--quiet) a note that says nothing.
Note notesOf(const Options &options, const Note &note);
// The end of a command on one file: its failure, if any, on stderr; the
// exit status.
int finishOne(bool converted, const std::string &failure);
// The module, or null with the reason on stderr.
std::unique_ptr<toolkit::FilterModule> openModule(const std::string &path);
// Why a file failed: "NAME: reason", NAME being the file it concerns;
// false.
bool fail(std::string *failure, const std::string &name, const std::string &reason);
bool failStatus(std::string *failure, const std::string &name, std::int32_t status);
// -j N, by default one file for each processor.
int jobsOf(const Options &options);
// Converts every item of the plan with `convert` after making the folders
// its output needs, each job admitted as the memory it holds (`memory`)
// allows, and with `quiet` (-q) nothing printed when all goes well
// (batch.h); the exit status.
int runBatch(const BatchPlan &plan, int jobs, const ConvertFile &convert, const JobMemory &memory = nullptr,
             bool quiet = false);
// Stages the input `name` and checks its header as the module would: the
// staged input, or false with the exact reason.
bool checkSgiInput(const std::string &name, StagedInput &staged, SgiHeaderFacts *facts, std::string *failure);

} // namespace sgitool

#endif
