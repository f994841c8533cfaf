#include "sgitool/batch_files.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/console.h"
#include "files/descriptors.h"
#include "files/input_file.h"
#include "formats/sniff.h"
#include "sgitool/command.h"

namespace sgitool {

bool startsAsSgi(const std::string &path) {
    std::uint8_t magic[2] = {};
    InputFile file(path);
    return file.fd() < 0 || (readFully(file.fd(), magic, 2) == 2 && sniffKind(magic, 2) == FileKind::Sgi);
}

bool saveReads(const std::string &path) {
    {
        InputFile file(path);
        if (file.fd() < 0) return true;
    }
    std::string note;
    const FileKind kind = inputKind(path, path, &note);
    return kind != FileKind::Unknown && !unreadKind(kind);
}

int planFiles(const Options &options, const char *help, const std::string &command, const ChooseFile &choose,
              const char *notChosen, const std::string &extension, BatchPlan *plan) {
    std::vector<std::string> names;
    const std::string noneGiven = command + " -o DIR needs at least one FILE";
    if (const int ended = readFileNames(options, help, noneGiven.c_str(), &names); ended >= 0) return ended;
    for (const std::string &name : names)
        if (name == "-") return usageError(help, command + " -o DIR reads files by name, not standard input");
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
    if (!planBatch(inputs, options.get("dir", ""), extension, options.has("keep-ext"), plan, &error))
        return usageError(help, error);
    for (const WalkEntry &entry : unwalked)
        printText(stderr, "%s: %s: %s\n", kProgram, entry.path.c_str(), entry.failure.c_str());
    plan->refused += static_cast<int>(unwalked.size());
    if (skipped.total() != 0)
        printText(stderr, "%s: -r skipped %s\n", kProgram, skippedText(skipped, notChosen).c_str());
    return -1;
}

} // namespace sgitool
