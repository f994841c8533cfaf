#include "files/folder_walk.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>

#include "open_shared.h"
#else
#include <dirent.h>
#endif

#include "common/messages.h"
#include "files/names.h"

namespace sgitool {

namespace {

// What a folder's entry is, as far as the walk needs to know.
enum class EntryType { Folder, LinkToFolder, File, Special, Failed };

struct Entry {
    std::string name;
    EntryType type = EntryType::Failed;
    std::string failure;
};

bool lessByName(const Entry &a, const Entry &b) { return a.name < b.name; }

std::string joined(const std::string &folder, const std::string &name) {
    const bool endsInSeparator = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
    return folder + (endsInSeparator ? "" : "/") + name;
}

// A name the walk may take, of which it knows no more than that: a file
// or a link (to a file, to a folder, to nothing).
EntryType typeThroughLinks(const std::string &path, std::string *failure) {
    struct stat st;
    if (statName(path, &st) != 0) {
        // A link to nothing names no file; anything else that cannot be
        // looked at is named with the reason.
        if (errno == ENOENT) return EntryType::Special;
        *failure = message::withSystemReason(message::kCannotOpen);
        return EntryType::Failed;
    }
    if (S_ISDIR(st.st_mode)) return EntryType::LinkToFolder;
    return S_ISREG(st.st_mode) ? EntryType::File : EntryType::Special;
}

#ifdef _WIN32
// A folder's identity: its volume and its index there; false when it
// cannot be had.
bool folderIdentity(const std::string &folder, std::pair<unsigned long long, unsigned long long> *identity) {
    HANDLE h = CreateFileW(host::wideName(folder.c_str()).c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    *identity = {info.dwVolumeSerialNumber,
                 (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return ok;
}

// The entries of `folder` through the wide functions; false with the
// reason when it cannot be read.
bool readFolder(const std::string &folder, std::vector<Entry> *entries, std::string *failure) {
    const std::wstring pattern = host::wideName(joined(folder, "*").c_str());
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return true; // a drive's empty root
        *failure = message::withSystemReason(message::kCannotOpen, host::errnoOf(error));
        return false;
    }
    do {
        const std::wstring wide = data.cFileName;
        if (wide == L"." || wide == L"..") continue;
        Entry entry;
        entry.name = host::utf8Name(wide.c_str());
        const std::string path = joined(folder, entry.name);
        const DWORD attributes = data.dwFileAttributes;
        const bool reparse = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        // A symbolic link or a junction; Wine marks a link of the Unix file
        // system as a reparse point without a tag.
        const DWORD tag = data.dwReserved0;
        const bool link = reparse && (tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT || tag == 0);
        if (host::wideName(entry.name.c_str()) != wide) {
            // UTF-16 that is not valid (a lone surrogate) has no UTF-8:
            // the name cannot be carried, so it is named, not dropped.
            entry.failure = "the name is not valid UTF-16, and sgitool cannot open it";
        } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            entry.type = link ? EntryType::LinkToFolder : EntryType::Folder;
        } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
            entry.type = EntryType::Special;
        } else {
            entry.type = typeThroughLinks(path, &entry.failure);
        }
        entries->push_back(std::move(entry));
    } while (FindNextFileW(find, &data));
    const DWORD error = GetLastError();
    FindClose(find);
    if (error != ERROR_NO_MORE_FILES) {
        *failure = message::withSystemReason(message::kReadFailed, host::errnoOf(error));
        return false;
    }
    return true;
}
#else
bool readFolder(const std::string &folder, std::vector<Entry> *entries, std::string *failure) {
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) {
        *failure = message::withSystemReason(message::kCannotOpen);
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent *found = readdir(dir);
        if (found == nullptr) break;
        Entry entry;
        entry.name = found->d_name;
        if (entry.name == "." || entry.name == "..") continue;
        const std::string path = joined(folder, entry.name);
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            entry.failure = message::withSystemReason(message::kCannotOpen);
        } else if (S_ISDIR(st.st_mode)) {
            entry.type = EntryType::Folder;
        } else if (S_ISLNK(st.st_mode)) {
            entry.type = typeThroughLinks(path, &entry.failure);
        } else {
            entry.type = S_ISREG(st.st_mode) ? EntryType::File : EntryType::Special;
        }
        entries->push_back(std::move(entry));
    }
    const int error = errno;
    closedir(dir);
    if (error != 0) {
        *failure = message::withSystemReason(message::kReadFailed, error);
        return false;
    }
    return true;
}
#endif

// The folders walked so far, by identity: on Windows a link to a folder is
// not always marked as one (a link of the Unix file system under Wine), and
// a folder met a second time is not walked again, so that no walk loops.
using Walked = std::set<std::pair<unsigned long long, unsigned long long>>;

void walk(const std::string &folder, const std::string &below, const ChooseFile &choose,
          std::vector<WalkEntry> *entries, WalkSkipped *skipped, Walked *walked) {
#ifdef _WIN32
    std::pair<unsigned long long, unsigned long long> identity;
    if (folderIdentity(folder, &identity) && !walked->insert(identity).second) {
        ++skipped->links;
        return;
    }
#else
    (void)walked; // Linux marks every link, and folders have no other names
#endif
    std::vector<Entry> found;
    std::string failure;
    if (!readFolder(folder, &found, &failure)) {
        // What was read before a failure is still walked; the folder is
        // named after it.
        entries->push_back({folder, below, failure});
    }
    std::sort(found.begin(), found.end(), lessByName);
    for (const Entry &entry : found) {
        const std::string path = joined(folder, entry.name);
        const std::string under = below.empty() ? entry.name : below + "/" + entry.name;
        switch (entry.type) {
        case EntryType::Folder: walk(path, under, choose, entries, skipped, walked); break;
        case EntryType::LinkToFolder: ++skipped->links; break;
        case EntryType::Special: ++skipped->special; break;
        case EntryType::File:
            if (choose(path)) entries->push_back({path, under, ""});
            else ++skipped->notChosen;
            break;
        case EntryType::Failed: entries->push_back({path, under, entry.failure}); break;
        }
    }
}

std::string counted(std::size_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

void walkFolder(const std::string &folder, const ChooseFile &choose, std::vector<WalkEntry> *entries,
                WalkSkipped *skipped) {
    Walked walked;
    walk(folder, "", choose, entries, skipped, &walked);
}

bool isFolderName(const std::string &name) {
    struct stat st;
    return statName(name, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string skippedText(const WalkSkipped &skipped, const char *notChosen) {
    std::vector<std::string> parts;
    if (skipped.notChosen != 0) parts.push_back(std::to_string(skipped.notChosen) + " " + notChosen);
    if (skipped.links != 0) parts.push_back(counted(skipped.links, "link to a folder", "links to folders"));
    if (skipped.special != 0)
        parts.push_back(counted(skipped.special, "FIFO, device or dangling link", "FIFOs, devices or dangling links"));
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : ", ") + parts[i];
    return text;
}

} // namespace sgitool
