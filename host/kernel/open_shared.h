// Windows: names as UTF-8, and opening a file as the C runtime's _open()
// does (the same flags and modes, a C runtime descriptor back), except that
// the file may be deleted or renamed while it is open. The runtime's own _open() refuses
// both to everyone else for as long as the file is open; an interrupted
// sgitool must be able to remove a temporary file that the module or the
// tool still has open. A deleted file that is still open leaves its name
// pending until the last handle closes, and no one can open or create a
// file of that name meanwhile.
//
// Shared by the stand-in kernel, the toolkit and the tools, header only;
// Windows only.
#ifndef SGI_HOST_OPEN_SHARED_H
#define SGI_HOST_OPEN_SHARED_H

#ifdef _WIN32

#include <cerrno>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace host {

// A name as Windows' wide functions take it. Names are UTF-8, as the
// tools carry them (their command line comes as UTF-16 and is made UTF-8);
// bytes that are no UTF-8 are taken in the process's ANSI code page, as the
// system's own narrow functions take them, so that a host that passes
// narrow names from its own command line still opens its files.
inline std::wstring wideName(const char *name) {
    UINT codePage = CP_UTF8;
    int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (n <= 0) {
        codePage = CP_ACP;
        n = MultiByteToWideChar(codePage, 0, name, -1, nullptr, 0);
    }
    if (n <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, name, -1, wide.data(), n);
    wide.resize(static_cast<std::size_t>(n - 1));
    return wide;
}

// A wide name (or any UTF-16 text) as UTF-8.
inline std::string utf8Name(const wchar_t *wide, int length = -1) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string name(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, length, name.data(), n, nullptr, nullptr);
    if (length < 0) name.resize(static_cast<std::size_t>(n - 1)); // the NUL
    return name;
}

// The C runtime's errno for a Windows error, for the reasons the tools
// print (strerror): the common ones, EIO for the rest.
inline int errnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_DELETE_PENDING: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED: return EPIPE; // a pipe whose reader has gone
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    default: return EIO;
    }
}

// _open(name, flags, mode), sharing reading, writing and deletion, with
// `extraAccess` (such as DELETE) beside what the flags ask for; -1 with
// errno set on failure.
inline int openShared(const char *name, int flags, int mode, DWORD extraAccess = 0) {
    const int access = flags & (_O_WRONLY | _O_RDWR);
    const DWORD desired = access == _O_WRONLY ? GENERIC_WRITE
                          : access == _O_RDWR ? GENERIC_READ | GENERIC_WRITE
                                              : GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    if (flags & _O_CREAT)
        disposition = (flags & _O_EXCL) ? CREATE_NEW : (flags & _O_TRUNC) ? CREATE_ALWAYS : OPEN_ALWAYS;
    else if (flags & _O_TRUNC)
        disposition = TRUNCATE_EXISTING;
    // A file created without write permission is read-only, as _open makes it.
    const DWORD attributes =
        (flags & _O_CREAT) && !(mode & _S_IWRITE) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    const std::wstring wide = wideName(name);
    HANDLE h = CreateFileW(wide.c_str(), desired | extraAccess, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, disposition, attributes, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errnoOf(GetLastError());
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags & (_O_APPEND | _O_RDONLY));
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
        return -1;
    }
    _setmode(fd, (flags & _O_TEXT) ? _O_TEXT : _O_BINARY);
    return fd;
}

} // namespace host

#endif // _WIN32

#endif
