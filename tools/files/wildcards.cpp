#include "files/wildcards.h"

#ifdef _WIN32
#include <algorithm>

#include <windows.h>

#include "open_shared.h"
#endif

namespace sgitool {

#ifdef _WIN32
namespace {

bool separator(char c) { return c == '/' || c == '\\'; }
bool hasWildcard(const std::string &text) { return text.find_first_of("*?") != std::string::npos; }

std::wstring upper(std::wstring text) {
    CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// The UTF-16 units of the character at `at`: 2 for a surrogate pair.
std::size_t unitsAt(const std::wstring &text, std::size_t at) {
    const bool pair = at + 1 < text.size() && text[at] >= 0xD800 && text[at] <= 0xDBFF && text[at + 1] >= 0xDC00 &&
                      text[at + 1] <= 0xDFFF;
    return pair ? 2 : 1;
}

// '*' and '?' against the whole of `name`, both upper-cased: the last '*'
// met takes one more character each time what follows it fails; '?' takes
// one character, a surrogate pair too.
bool matches(const std::wstring &pattern, const std::wstring &name) {
    std::size_t p = 0, n = 0, star = std::wstring::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == L'?') {
            ++p;
            n += unitsAt(name, n);
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resume = n;
        } else if (star != std::wstring::npos) {
            p = star + 1;
            resume += unitsAt(name, resume);
            n = resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') ++p;
    return p == pattern.size();
}

// The entries of the folder `prefix` names (with its separator; "" is the
// current folder) that match `pattern`, folders only with `foldersOnly`,
// in name order.
std::vector<std::string> matching(const std::string &prefix, const std::string &pattern, bool foldersOnly) {
    std::vector<std::string> names;
    const std::wstring wanted = upper(host::wideName(pattern.c_str()));
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(host::wideName((prefix + "*").c_str()).c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        if (foldersOnly && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        if (matches(wanted, upper(name))) names.push_back(host::utf8Name(name.c_str()));
    } while (FindNextFileW(find, &data));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> expanded(const std::string &name) {
    // The root as given (a drive, leading separators), then each component
    // with the separators that follow it.
    std::size_t at = name.size() >= 2 && name[1] == ':' ? 2 : 0;
    while (at < name.size() && separator(name[at])) ++at;
    std::vector<std::string> paths{name.substr(0, at)};
    while (at < name.size() && !paths.empty()) {
        std::size_t end = at;
        while (end < name.size() && !separator(name[end])) ++end;
        std::size_t next = end;
        while (next < name.size() && separator(name[next])) ++next;
        const std::string part = name.substr(at, end - at), after = name.substr(end, next - end);
        const bool last = next == name.size();
        std::vector<std::string> grown;
        for (const std::string &path : paths) {
            if (!hasWildcard(part)) {
                grown.push_back(path + part + after);
                continue;
            }
            for (const std::string &found : matching(path, part, !last || !after.empty()))
                grown.push_back(path + found + after);
        }
        paths.swap(grown);
        at = next;
    }
    if (paths.empty()) return {name};
    return paths;
}

} // namespace

std::vector<std::string> expandWildcards(const std::vector<std::string> &names) {
    std::vector<std::string> all;
    for (const std::string &name : names) {
        if (!hasWildcard(name)) {
            all.push_back(name);
            continue;
        }
        for (std::string &path : expanded(name)) all.push_back(std::move(path));
    }
    return all;
}
#else
std::vector<std::string> expandWildcards(const std::vector<std::string> &names) { return names; }
#endif

} // namespace sgitool
