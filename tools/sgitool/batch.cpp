#include "sgitool/batch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <new>
#include <system_error>
#include <thread>

#include <sys/stat.h>

#include "common/console.h"
#include "files/names.h"
#include "sgitool/progress.h"

namespace sgitool {

namespace {

#ifdef _WIN32
bool separator(char c) { return c == '/' || c == '\\'; }
#else
bool separator(char c) { return c == '/'; }
#endif

bool isFolder(const std::string &path) {
    struct stat st;
    return statName(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Zero stands for a failed stat and for anything but a regular file, so such an input adds nothing
// to the byte total but is still converted.
std::uint64_t sizeOf(const std::string &path) {
    struct stat st;
    return statName(path, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// "a and b", "a, b and c".
std::string listed(const std::vector<std::string> &names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

} // namespace

namespace {

std::vector<std::string> componentsOf(const std::string &path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = at;
        while (end < path.size() && !separator(path[end])) ++end;
        parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

bool absoluteName(const std::string &name) {
#ifdef _WIN32
    // C:\a, \a, \\server\share; and C:a, which is relative to the current
    // folder of drive C and never the name of a file below DIR.
    return (!name.empty() && separator(name[0])) || (name.size() >= 2 && name[1] == ':');
#else
    return !name.empty() && name[0] == '/';
#endif
}

// `full` (a full path) below `folder` (another), "" when it is not below it.
std::string relativeTo(const std::string &full, const std::string &folder) {
    if (folder.empty() || full.size() <= folder.size()) return std::string();
    const std::string head = full.substr(0, folder.size());
    if (comparedName(head) != comparedName(folder)) return std::string();
    if (separator(folder.back())) return full.substr(folder.size());
    return separator(full[folder.size()]) ? full.substr(folder.size() + 1) : std::string();
}

// The components of the path below DIR that an input's output takes, its
// extension not yet replaced. A name that is absolute or climbs with ".."
// takes its path below the current folder when it lies there, and its base
// name otherwise.
std::vector<std::string> partsBelow(const std::string &input) {
    std::vector<std::string> given = componentsOf(input);
    std::string below = input;
    if (absoluteName(input) || std::find(given.begin(), given.end(), "..") != given.end()) {
        std::string full = fullName(input);
        if (full.empty()) {
            // The folder cannot be resolved (it is not there): by the name.
            full = absoluteName(input) ? input : currentFolder() + "/" + input;
            std::vector<std::string> kept;
            for (const std::string &part : componentsOf(full)) {
                if (part == "..") {
                    if (!kept.empty()) kept.pop_back();
                } else if (!part.empty() && part != ".") {
                    kept.push_back(part);
                }
            }
            full = "/";
            for (const std::string &part : kept) full += part + "/";
            full.pop_back();
        }
        below = relativeTo(full, currentFolder());
        if (below.empty()) {
            const std::vector<std::string> parts = componentsOf(full);
            below = parts.back();
        }
    }
    std::vector<std::string> parts;
    for (std::string &part : componentsOf(below))
        if (!part.empty() && part != "." && part != "..") parts.push_back(std::move(part));
    return parts;
}

} // namespace

std::string outputPathFor(const std::string &dir, const std::string &input, const std::string &extension,
                          bool keepExtension, const std::string &below) {
    std::vector<std::string> parts = below.empty() ? partsBelow(input) : componentsOf(below);
    parts.erase(std::remove_if(parts.begin(), parts.end(),
                               [](const std::string &part) { return part.empty() || part == "." || part == ".."; }),
                parts.end());
    if (parts.empty()) return std::string();
#ifdef _WIN32
    // A ':' in a component would name a data stream of another file (or a
    // drive): no output is written under such a name.
    for (const std::string &part : parts)
        if (part.find(':') != std::string::npos) return std::string();
#endif
    std::string &name = parts.back();
    const std::size_t dot = name.find_last_of('.');
    if (!keepExtension && dot != std::string::npos && dot != 0) name.erase(dot);
    name += extension;
    std::string path = dir;
    for (const std::string &part : parts) {
        if (!path.empty() && !separator(path.back())) path += '/';
        path += part;
    }
    return path;
}

bool makeParentFolders(const std::string &path, std::string *error) {
    // `end` stops just past the last separator, which leaves the file name out: for "out/a/b.png"
    // it is 6, and the loop makes "out" at 3 and "out/a" at 5. Starting at 1 skips a root "/".
    std::size_t end = path.size();
    while (end > 0 && !separator(path[end - 1])) --end;
    // Each folder from the top down; one that exists already is fine, also
    // when another thread has just made it.
    for (std::size_t at = 1; at < end; ++at) {
        if (!separator(path[at]) || separator(path[at - 1])) continue;
        const std::string folder = path.substr(0, at);
#ifdef _WIN32
        if (folder.size() == 2 && folder[1] == ':') continue;
#endif
        if (makeFolder(folder) == 0) continue;
        // Saved first, because the stat in isFolder may overwrite errno. EEXIST for something that
        // is no folder is reported as ENOTDIR, which names the real obstacle.
        const int reason = errno;
        if (isFolder(folder)) continue;
        *error = "cannot make the folder " + folder + ": " + std::strerror(reason == EEXIST ? ENOTDIR : reason);
        return false;
    }
    return true;
}

bool planBatch(const std::vector<BatchInput> &inputs, const std::string &dir, const std::string &extension,
               bool keepExtension, BatchPlan *plan, std::string *error) {
    // Each output, as the file system tells names apart, with the inputs
    // that would write it, in the order of the inputs.
    std::vector<BatchItem> all;
    std::map<std::string, std::vector<std::size_t>> writers;
    std::vector<std::string> outputs;
    std::vector<std::string> below;
    for (const BatchInput &input : inputs) {
        BatchItem item;
        item.input = input.name;
        item.output = outputPathFor(dir, input.name, extension, keepExtension, input.below);
        below.push_back(input.below);
        if (item.output.empty()) {
            *error = input.name + ": names no file to write";
            return false;
        }
        std::vector<std::size_t> &same = writers[comparedName(item.output)];
        if (same.empty()) outputs.push_back(comparedName(item.output));
        same.push_back(all.size());
        all.push_back(std::move(item));
    }
    *plan = BatchPlan{};
    std::vector<bool> clashing(all.size(), false);
    for (const std::string &output : outputs) {
        const std::vector<std::size_t> &same = writers[output];
        if (same.size() < 2) continue;
        std::vector<std::string> names, kept;
        std::set<std::string> keptApart;
        for (std::size_t i : same) {
            clashing[i] = true;
            names.push_back(all[i].input);
            kept.push_back(outputPathFor(dir, all[i].input, extension, true, below[i]));
            keptApart.insert(comparedName(kept.back()));
        }
        plan->clashes.push_back(listed(names) + (names.size() == 2 ? " would both" : " would all") +
                                " be written to " + all[same[0]].output);
        plan->refused += static_cast<int>(same.size());
        if (!keepExtension && plan->remedy.empty() && keptApart.size() == kept.size())
            plan->remedy = "--keep-ext writes " + listed(kept);
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (clashing[i]) continue;
        all[i].bytes = sizeOf(all[i].input);
        plan->items.push_back(std::move(all[i]));
    }
    return true;
}

namespace {

// What the job of `item` holds, as `memory` tells; a job whose estimate
// fails counts as the whole budget, and runs alone.
std::uint64_t memoryOf(const BatchSettings &settings, const BatchItem &item) {
    if (!settings.memory) return 0;
    try {
        return settings.memory(item);
    } catch (const std::exception &) {
        return settings.budget + 1;
    }
}

void printSummary(const char *program, const BatchOutcome &outcome) {
    printText(stderr, "%s: %d file%s converted, %d failed, %llu input bytes, %.2f s\n", program, outcome.converted,
              outcome.converted == 1 ? "" : "s", outcome.failed, static_cast<unsigned long long>(outcome.bytes),
              outcome.seconds);
}

} // namespace

BatchOutcome runBatch(const char *program, const BatchPlan &plan, const BatchSettings &settings,
                      const ConvertFile &convert) {
    for (const std::string &clash : plan.clashes) printText(stderr, "%s: %s\n", program, clash.c_str());
    if (!plan.remedy.empty()) printText(stderr, "%s: %s\n", program, plan.remedy.c_str());
    const std::vector<BatchItem> &items = plan.items;
    std::uint64_t total = 0;
    for (const BatchItem &item : items) total += item.bytes;
    Progress progress(program, static_cast<int>(items.size()), total,
                      !settings.quiet && Progress::stderrIsTerminal());
    std::atomic<std::size_t> next{0};
    MemoryBudget budget(settings.budget);

    const Note note = [&](const std::string &line) { progress.print(line); };
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < items.size();) {
            const BatchItem &item = items[i];
            const std::uint64_t held = memoryOf(settings, item);
            budget.admit(i, held);
            std::string failure;
            bool ok = false;
            try {
                ok = convert(item, note, &failure);
            } catch (const std::bad_alloc &) {
                failure = item.input + ": out of memory";
            } catch (const std::exception &e) {
                failure = item.input + ": " + e.what();
            }
            budget.release(held);
            if (!ok) progress.print(std::string(program) + ": " + failure);
            progress.fileDone(item.bytes, ok);
        }
    };
    const int threads = std::max(1, std::min<int>(settings.threads, static_cast<int>(items.size())));
    std::vector<std::thread> pool;
    try {
        for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    } catch (const std::system_error &) {
        // No room for another thread (each takes its stack of a 32-bit
        // address space): the threads started, and this one, do the work.
    }
    work();
    for (std::thread &t : pool) t.join();
    progress.finish();

    BatchOutcome outcome;
    outcome.converted = progress.converted();
    outcome.failed = progress.failed() + plan.refused;
    outcome.bytes = total;
    outcome.seconds = progress.seconds();
    if (!settings.quiet || outcome.failed != 0) printSummary(program, outcome);
    return outcome;
}

BatchOutcome runBatch(const char *program, const BatchPlan &plan, int threads, const ConvertFile &convert) {
    BatchSettings settings;
    settings.threads = threads;
    return runBatch(program, plan, settings, convert);
}

int processorCount() {
    // The standard lets this return 0 when the number is unknown.
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

} // namespace sgitool
