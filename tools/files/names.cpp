/*
 * Gives each operation on a file name two bodies, one for Windows and one for Linux, chosen when
 * the code is compiled. The Windows side widens the name just before the system's call and turns
 * any name that comes back into UTF-8, so callers handle one kind of string. The functions share
 * no state and need no order of calls. Failure shows only in the result (-1, false or an empty
 * string), and changeMode() reports none.
 */
#include "files/names.h"

#include <cstdlib>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <windows.h>

#include "open_shared.h"
#else
#include <unistd.h>
#endif

namespace sgitool {

#ifdef _WIN32
namespace {

std::wstring wide(const std::string &name) { return host::wideName(name.c_str()); }

} // namespace

// struct stat is the runtime's _stati64 here (_FILE_OFFSET_BITS=64).
int statName(const std::string &name, struct stat *st) { return _wstati64(wide(name).c_str(), st); }
int makeFolder(const std::string &name) { return _wmkdir(wide(name).c_str()); }
bool mayWrite(const std::string &name) { return _waccess(wide(name).c_str(), 2) == 0; }
void changeMode(const std::string &name, unsigned mode) {
    // Only the owner's bits pass the mask: 0644 becomes 0600, writable, and 0444 becomes 0400,
    // read-only.
    _wchmod(wide(name).c_str(), static_cast<int>(mode & (_S_IREAD | _S_IWRITE)));
}

bool isStreamDevice(const std::string &name) {
    // The C runtime's stat() knows no devices: the system is asked what the
    // name opens.
    HANDLE h = CreateFileW(wide(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    // A name that does not exist ends here too, as no device.
    if (h == INVALID_HANDLE_VALUE) return false;
    const DWORD type = GetFileType(h);
    CloseHandle(h);
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

std::string environmentValue(const char *name) {
    const wchar_t *value = _wgetenv(wide(name).c_str());
    return value ? host::utf8Name(value) : std::string();
}

// A key for comparison, not for display: "Art\x.rgb" and "art/X.RGB" both give "ART/X.RGB".
std::string comparedName(const std::string &name) {
    std::wstring key = wide(name);
    for (wchar_t &c : key)
        if (c == L'\\') c = L'/';
    CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    return host::utf8Name(key.c_str());
}

std::string fullName(const std::string &name) {
    const std::wstring given = wide(name);
    // Without a buffer the call returns the length with the closing NUL; the second call returns
    // it without. For "C:\a" that is 5, then 4.
    const DWORD n = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (n == 0) return std::string();
    std::wstring full(n, L'\0');
    const DWORD got = GetFullPathNameW(given.c_str(), n, full.data(), nullptr);
    // The current folder may change between the two calls; a path that no longer fits gives "".
    if (got == 0 || got >= n) return std::string();
    full.resize(got);
    return host::utf8Name(full.c_str());
}

std::string currentFolder() {
    wchar_t *folder = _wgetcwd(nullptr, 0);
    if (folder == nullptr) return std::string();
    std::string name = host::utf8Name(folder);
    std::free(folder);
    return name;
}

std::vector<std::string> argumentsOf(int argc, wchar_t **argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(host::utf8Name(argv[i]));
    return arguments;
}
#else
int statName(const std::string &name, struct stat *st) { return ::stat(name.c_str(), st); }
int makeFolder(const std::string &name) { return ::mkdir(name.c_str(), 0777); }
bool mayWrite(const std::string &name) { return ::access(name.c_str(), W_OK) == 0; }
// The mask drops the file type that st_mode carries: 0100644 becomes 0644.
void changeMode(const std::string &name, unsigned mode) { ::chmod(name.c_str(), mode & 07777); }

bool isStreamDevice(const std::string &name) {
    struct stat st;
    // stat() follows links, so /dev/stdout redirected to a regular file is no stream here.
    return ::stat(name.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
}

std::string environmentValue(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::string comparedName(const std::string &name) { return name; }

std::string currentFolder() {
    char *folder = ::getcwd(nullptr, 0);
    if (folder == nullptr) return std::string();
    std::string name = folder;
    // getcwd() allocated the text, so it is freed once copied.
    std::free(folder);
    return name;
}

std::string fullName(const std::string &name) {
    if (name.empty()) return std::string();
    // The folder resolved by the system; the last component as given,
    // unless it is "." or "..", which are resolved with the folder.
    std::size_t slash = name.find_last_of('/');
    // "a/b.rgb" splits into "a" and "b.rgb", "b.rgb" into "." and itself; "/b.rgb" needs the "/"
    // case, since its substr() would be empty.
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") {
        folder = name;
        last.clear();
    }
    // The folder must exist, but a last component split off need not, so an output not yet made
    // still gets a full name.
    char *real = ::realpath(folder.c_str(), nullptr);
    if (real == nullptr) return std::string();
    std::string full = real;
    std::free(real);
    if (last.empty()) return full;
    return full + (full == "/" ? "" : "/") + last;
}
#endif

} // namespace sgitool
