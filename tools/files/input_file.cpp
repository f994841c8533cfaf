/*
 * Opens inputs and checks them before their bytes are used. An InputFile owns its descriptor from
 * constructor to destructor, and openedSize() asks the descriptor, not the name, so that size and
 * type belong to the very file that is read, even if the name is replaced meanwhile.
 * readWholeFile() relies on this, while sameFile() and inputProblem() start from names.
 */
#include "files/input_file.h"

#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>

#include "open_shared.h"
#endif

#include "common/messages.h"
#include "files/names.h"

namespace sgitool {

bool sameFile(const std::string &a, const std::string &b) {
#ifdef _WIN32
    // The C runtime gives no inode: the volume and the file's index are
    // Windows' equivalent.
    auto identity = [](const std::string &name, BY_HANDLE_FILE_INFORMATION *info) {
        // Access 0 asks for the file's attributes alone, not its contents, and the backup flag
        // lets a folder be opened as well.
        HANDLE h = CreateFileW(host::wideName(name.c_str()).c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        const bool ok = GetFileInformationByHandle(h, info) != 0;
        CloseHandle(h);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return identity(a, &ia) && identity(b, &ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
#else
    struct stat sa, sb;
    return statName(a, &sa) == 0 && statName(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
#endif
}

std::string inputProblem(const std::string &path) {
    struct stat st;
    if (statName(path, &st) != 0) return message::withSystemReason(message::kCannotOpen);
    if (S_ISDIR(st.st_mode)) return message::kIsDirectory;
    // FIFOs and devices are accepted on their type alone, before the trial opening below.
    if (!S_ISREG(st.st_mode)) return "";
    InputFile file(path);
    return file.fd() < 0 ? message::withSystemReason(message::kCannotOpen) : "";
}

// ---- InputFile --------------------------------------------------------------

InputFile::InputFile(const std::string &path) : fd_(openForReading(path)) {}

InputFile::~InputFile() {
    if (fd_ >= 0) closeDescriptor(fd_);
}

long long InputFile::openedSize(std::string *error) const {
    if (fd_ < 0) {
        *error = message::withSystemReason(message::kCannotOpen);
        return -1;
    }
    struct stat st;
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = message::kNotRegular;
        return -1;
    }
    return static_cast<long long>(st.st_size);
}

bool readWholeFile(const std::string &path, std::vector<std::uint8_t> &bytes, std::string *error) {
    InputFile file(path);
    long long size = file.openedSize(error);
    if (size < 0) return false;
    // The limit is tested before the vector grows, so an oversized file costs no memory.
    if (static_cast<unsigned long long>(size) > kMaxInputBytes) {
        *error = message::kTooLarge;
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    // A file that shrank after its size was taken comes up short and is refused; one that grew is
    // read up to the size taken.
    if (readFully(file.fd(), bytes.data(), bytes.size()) != bytes.size()) {
        *error = message::withSystemReason(message::kReadFailed);
        return false;
    }
    return true;
}

} // namespace sgitool
