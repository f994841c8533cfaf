#include "sgitool/batch_files.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include <sys/stat.h>

#include "common/console.h"
#include "files/descriptors.h"
#include "files/names.h"
#include "formats/sniff.h"
#include "sgitool/command.h"

namespace sgitool {

namespace {

// The first bytes of a file that a walk found, read without waiting: a
// file that became a FIFO since it was looked at is not waited for. False
// when it cannot be opened; *regular false when it is no longer a file.
bool firstBytes(const std::string &path, std::uint8_t *to, std::size_t size, std::size_t *got, bool *regular) {
    const int fd = openForReading(path, true);
    if (fd < 0) return false;
    struct stat st;
    *regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    *got = *regular ? readFully(fd, to, size) : 0;
    closeDescriptor(fd);
    return true;
}

// A regular file's size, for the progress line; 0 for anything else.
std::uint64_t fileBytes(const std::string &path) {
    struct stat st;
    return statName(path, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
}

} // namespace

bool startsAsSgi(const std::string &path) {
    std::uint8_t magic[2] = {};
    std::size_t got = 0;
    bool regular = false;
    if (!firstBytes(path, magic, sizeof magic, &got, &regular)) return true;
    return regular && sniffKind(magic, got) == FileKind::Sgi;
}

bool saveReads(const std::string &path) {
    std::uint8_t start[16] = {};
    std::size_t got = 0;
    bool regular = false;
    if (!firstBytes(path, start, sizeof start, &got, &regular)) return true;
    // As save tells an input's kind: the signature, else the name.
    const FileKind found = sniffKind(start, got);
    if (found != FileKind::Unknown) return regular && !unreadKind(found);
    return regular && fileKind(path) != FileKind::Unknown;
}

int planFiles(const Options &options, const char *help, const std::string &command, const ChooseFile &choose,
              const char *notChosen, const std::string &extension, BatchPlan *plan) {
    std::vector<std::string> names;
    const std::string form = command + (options.has("dir") ? " -o DIR" : "");
    const std::string noneGiven = form + " needs at least one FILE";
    if (const int ended = readFileNames(options, help, noneGiven.c_str(), &names); ended >= 0) return ended;
    for (const std::string &name : names)
        if (name == "-") return usageError(help, form + " reads files by name, not standard input");
    std::vector<BatchInput> inputs;
    std::vector<WalkEntry> unwalked;
    WalkSkipped skipped;
    for (const std::string &name : names) {
        if (!options.has("recursive") || !isFolderName(name)) {
            inputs.push_back({name, ""});
            continue;
        }
        std::vector<WalkEntry> found;
        walkFolder(name, choose, &found, &skipped);
        for (WalkEntry &entry : found) {
            if (entry.failure.empty()) inputs.push_back({entry.path, entry.below});
            else unwalked.push_back(std::move(entry));
        }
    }
    std::string error;
    if (!options.has("dir")) {
        // Each file rewritten where it lies.
        for (const BatchInput &input : inputs) plan->items.push_back({input.name, input.name, fileBytes(input.name)});
    } else if (!planBatch(inputs, options.get("dir", ""), extension, options.has("keep-ext"), plan, &error)) {
        return usageError(help, error);
    }
    for (const WalkEntry &entry : unwalked)
        printText(stderr, "%s: %s: %s\n", kProgram, entry.path.c_str(), entry.failure.c_str());
    plan->refused += static_cast<int>(unwalked.size());
    if (skipped.total() != 0)
        printText(stderr, "%s: -r skipped %s\n", kProgram, skippedText(skipped, notChosen).c_str());
    return -1;
}

} // namespace sgitool
