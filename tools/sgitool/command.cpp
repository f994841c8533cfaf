#include "sgitool/command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/console.h"
#include "common/messages.h"
#include "common/status_text.h"
#include "files/input_file.h"
#include "files/name_list.h"
#include "files/wildcards.h"

namespace sgitool {

namespace {

// The lines of a command's help up to its first blank line: its usage.
std::string usageOf(const char *help) {
    const char *end = std::strstr(help, "\n\n");
    return end ? std::string(help, end + 1) : std::string(help);
}

// How the command's options read an argument that reads two ways (options.h):
// a usage error says it, as it may be why the command line is wrong.
std::vector<std::string> commandLineNotes;

} // namespace

int usageError(const char *help, const std::string &message) {
    printText(stderr, "%s: %s\n", kProgram, message.c_str());
    for (const std::string &note : commandLineNotes) printText(stderr, "%s: %s\n", kProgram, note.c_str());
    putText(stderr, usageOf(help));
    return 2;
}

// Ends a command that wrote to standard output: a write that failed there
// (a full disk, a closed descriptor) is a failure too.
int finishStdout(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        printText(stderr, "%s: %s: %s: %s\n", kProgram, kStdout, message::kStdoutWrite, stdoutFailure().c_str());
        return 1;
    }
    return status;
}

// Prints a help text on standard output; the exit status.
int printHelp(const char *text) { return finishStdout(putText(stdout, text) ? 0 : 1); }

// Reads a command's options against its table: -1 to go on, or the exit
// status to end with (a usage error, or the command's help printed).
int readOptions(const std::vector<std::string> &args, const std::vector<OptionSpec> &table,
                const char *help, Options *options) {
    std::string error;
    if (!parseOptions(args, table, options, &error)) return usageError(help, error);
    commandLineNotes = options->notes;
    if (options->help) return printHelp(help);
    return -1;
}

std::vector<OptionSpec> withNameListOptions(std::vector<OptionSpec> table, const char *filesFromHelp,
                                            const char *with) {
    table.push_back({.name = "--files-from", .key = "files-from", .valueName = "LIST", .help = filesFromHelp, .with = with});
    table.push_back({.name = "-0",
                     .key = "null",
                     .value = "yes",
                     .alias = "--null",
                     .help = "LIST's names each end with a NUL (as find -print0 writes)",
                     .with = "--files-from"});
    return table;
}

int readFileNames(const Options &options, const char *help, const char *noneGiven,
                  std::vector<std::string> *names) {
    if (options.operands.empty() && !options.has("files-from")) return usageError(help, noneGiven);
    *names = expandWildcards(options.operands);
    if (!options.has("files-from")) {
        if (options.has("null")) return usageError(help, "-0 (--null) goes with --files-from");
        return -1;
    }
    const std::string list = options.get("files-from", "");
    for (const std::string &name : *names)
        if (name == "-" && list == "-")
            return usageError(help, "standard input cannot give both the list (--files-from -) and a file (-)");
    std::string error;
    if (!readNameList(list, options.has("null"), names, &error)) {
        printText(stderr, "%s: %s: %s\n", kProgram, list == "-" ? kStdin : list.c_str(), error.c_str());
        return 1;
    }
    return -1;
}

int refuseBatchOptions(const Options &options, const char *help) {
    if (options.has("jobs")) return usageError(help, "-j goes with -o DIR");
    if (options.has("keep-ext")) return usageError(help, "--keep-ext goes with -o DIR");
    if (options.has("files-from")) return usageError(help, "--files-from goes with -o DIR");
    if (options.has("recursive")) return usageError(help, "-r goes with -o DIR");
    if (options.has("null")) return usageError(help, "-0 (--null) goes with --files-from");
    return -1;
}

// Notes of a command on one file: straight to stderr.
void noteOnStderr(const std::string &line) { putText(stderr, line + "\n"); }
Note notesOf(const Options &options, const Note &note) {
    return options.has("quiet") ? Note([](const std::string &) {}) : note;
}

// The end of a command on one file: its failure, if any, on stderr; the
// exit status.
int finishOne(bool converted, const std::string &failure) {
    if (converted) return 0;
    printText(stderr, "%s: %s\n", kProgram, failure.c_str());
    return 1;
}

std::unique_ptr<toolkit::FilterModule> openModule(const std::string &path) {
    std::string error;
    auto module = toolkit::FilterModule::open(path, toolkit::FilterModule::Binding::ByName, &error);
    if (!module) printText(stderr, "%s: cannot load the filter module %s: %s\n", kProgram, path.c_str(), error.c_str());
    return module;
}

// Why a file failed: "NAME: reason", NAME being the file it concerns.
bool fail(std::string *failure, const std::string &name, const std::string &reason) {
    *failure = name + ": " + reason;
    return false;
}

bool failStatus(std::string *failure, const std::string &name, std::int32_t status) {
    return fail(failure, name, describeStatus(status));
}

// -j N, by default one file for each processor.
int jobsOf(const Options &options) {
    return options.has("jobs") ? std::stoi(options.get("jobs", "1")) : processorCount();
}

// Converts every item with `convert` after making the folders its output
// needs; the exit status.
int runBatch(const BatchPlan &plan, int jobs, const ConvertFile &convert, const JobMemory &memory, bool quiet) {
    BatchSettings settings;
    settings.threads = jobs;
    settings.memory = memory;
    settings.quiet = quiet;
    const BatchOutcome outcome = runBatch(
        kProgram, plan, settings,
        [&](const BatchItem &item, const Note &note, std::string *failure) {
            std::string error = inputProblem(item.input);
            // A folder or a file that cannot be read among the inputs is
            // named as such, before any output is made for it.
            if (!error.empty()) return fail(failure, item.input, error);
            if (!makeParentFolders(item.output, &error)) return fail(failure, item.output, error);
            return convert(item, note, failure);
        });
    return outcome.failed != 0 ? 1 : 0;
}

// Stages the input `name` and checks its header as the module would: the
// staged input, or false with the exact reason.
bool checkSgiInput(const std::string &name, StagedInput &staged, SgiHeaderFacts *facts,
                   std::string *failure) {
    const std::string shown = name == "-" ? kStdin : name;
    std::string error;
    SgiStreamNeed need;
    if (!staged.open(name, need, &error)) return fail(failure, shown, error);
    error = checkSgiHeader(staged.path(), staged.size(), facts);
    if (!error.empty()) return fail(failure, shown, error);
    return true;
}

} // namespace sgitool
