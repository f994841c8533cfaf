#include "sgitool/batch.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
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

std::uint64_t sizeOf(const std::string &path) {
    struct stat st;
    return statName(path, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// The same output, as the file system will see it.
std::string sameFileKey(const std::string &path) {
#ifdef _WIN32
    std::string key = path;
    for (char &c : key) c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
#else
    return path;
#endif
}

} // namespace

std::string outputPathFor(const std::string &dir, const std::string &input, const std::string &extension) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= input.size()) {
        std::size_t end = at;
        while (end < input.size() && !separator(input[end])) ++end;
        std::string part = input.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == "." || part == "..") continue;
#ifdef _WIN32
        if (parts.empty() && end == part.size() && part.size() == 2 && part[1] == ':') continue; // C:
#endif
        parts.push_back(part);
    }
    if (parts.empty()) return std::string();
    std::string &name = parts.back();
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot != 0) name.erase(dot);
    name += extension;
    std::string path = dir;
    for (const std::string &part : parts) {
        if (!path.empty() && !separator(path.back())) path += '/';
        path += part;
    }
    return path;
}

bool makeParentFolders(const std::string &path, std::string *error) {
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
        const int reason = errno;
        if (isFolder(folder)) continue;
        *error = "cannot make the folder " + folder + ": " + std::strerror(reason == EEXIST ? ENOTDIR : reason);
        return false;
    }
    return true;
}

bool planBatch(const std::vector<std::string> &inputs, const std::string &dir,
               const std::string &extension, std::vector<BatchItem> *items, std::string *error) {
    std::map<std::string, const std::string *> taken;
    items->clear();
    for (const std::string &input : inputs) {
        BatchItem item;
        item.input = input;
        item.output = outputPathFor(dir, input, extension);
        if (item.output.empty()) {
            *error = input + ": names no file to write";
            return false;
        }
        auto [it, fresh] = taken.emplace(sameFileKey(item.output), &input);
        if (!fresh) {
            *error = *it->second + " and " + input + " would both be written to " + item.output;
            return false;
        }
        item.bytes = sizeOf(input);
        items->push_back(std::move(item));
    }
    return true;
}

BatchOutcome runBatch(const char *program, const std::vector<BatchItem> &items, int threads,
                      const ConvertFile &convert) {
    std::uint64_t total = 0;
    for (const BatchItem &item : items) total += item.bytes;
    Progress progress(static_cast<int>(items.size()), total, Progress::stderrIsTerminal());
    std::atomic<std::size_t> next{0};
    std::atomic<int> converted{0}, failed{0};

    const Note note = [&](const std::string &line) { progress.print(line); };
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < items.size();) {
            const BatchItem &item = items[i];
            std::string failure;
            bool ok = false;
            try {
                ok = convert(item, note, &failure);
            } catch (const std::bad_alloc &) {
                failure = item.input + ": out of memory";
            } catch (const std::exception &e) {
                failure = item.input + ": " + e.what();
            }
            if (ok) {
                ++converted;
            } else {
                ++failed;
                progress.print(std::string(program) + ": " + failure);
            }
            progress.fileDone(item.bytes);
        }
    };
    threads = std::max(1, std::min<int>(threads, static_cast<int>(items.size())));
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
    outcome.converted = converted;
    outcome.failed = failed;
    outcome.bytes = total;
    outcome.seconds = progress.seconds();
    std::fprintf(stderr, "%s: %d files converted, %d failed, %llu input bytes, %.2f s\n", program,
                 outcome.converted, outcome.failed, static_cast<unsigned long long>(total),
                 outcome.seconds);
    return outcome;
}

int processorCount() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

} // namespace sgitool
