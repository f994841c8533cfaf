/*
 * Turns an input name into a path that can be opened repeatedly and a nonzero size. open() checks
 * what the descriptor refers to, then either keeps a regular file's own name or has copyToTemp()
 * drain the input into temp_ and switch path_ to the copy. The copy lasts until the next open() or
 * the object's end, so path() must not be used beyond that.
 */
#include "files/staged_input.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <sys/stat.h>

#include "common/messages.h"
#include "files/descriptors.h"
#include "files/names.h"

namespace sgitool {

namespace {

constexpr std::size_t kCopyBuffer = std::size_t{1} << 20;

} // namespace

// ---- StagedInput ------------------------------------------------------------

bool StagedInput::open(const std::string &name, StreamNeed &need, std::string *error) {
    temp_.remove();
    path_ = name;
    int fd = -1;
    if (name == "-") {
        fd = standardInput();
    } else {
        // Never waits for a FIFO's writer: without one there is nothing to
        // read.
        fd = openForReading(name, true);
        if (fd < 0) {
            *error = message::withSystemReason(message::kCannotOpen);
            // Windows opens no folder as a file ("access denied"): it is
            // named as Linux names it.
            struct stat st;
            if (statName(name, &st) == 0 && S_ISDIR(st.st_mode)) *error = message::kIsDirectory;
            return false;
        }
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *error = message::withSystemReason(message::kCannotOpen);
        if (fd != standardInput()) closeDescriptor(fd);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = message::kIsDirectory;
        closeDescriptor(fd);
        return false;
    }
    // Standard input is copied even when redirected from a regular file, since "-" is no name a
    // reader could open.
    if (S_ISREG(st.st_mode) && name != "-") {
        closeDescriptor(fd);
        size_ = static_cast<long long>(st.st_size);
    } else {
        // Read once, into a file of our own.
        const bool copied = copyToTemp(fd, need, error);
        if (fd != standardInput()) closeDescriptor(fd);
        if (!copied) return false;
    }
    // Also catches a copy that got no bytes, as from a FIFO without a writer.
    if (size_ == 0) {
        *error = message::kIsEmpty;
        return false;
    }
    return true;
}

bool StagedInput::copyToTemp(int from, StreamNeed &need, std::string *error) {
    readsWait(from);
    if (!temp_.create(tempFolder())) {
        *error = message::withSystemReason(message::kCannotCopy);
        return false;
    }
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kCopyBuffer]);
    size_ = 0;
    // The limit is asked for again after each chunk, so it may move as bytes arrive. With a steady
    // limit of 1,500,000 and full reads, the requests are 1,048,576 and then 451,424 bytes.
    for (std::uint64_t wanted = need.see(nullptr, 0); static_cast<std::uint64_t>(size_) < wanted;) {
        const std::size_t ask = static_cast<std::size_t>(
            std::min<std::uint64_t>(kCopyBuffer, wanted - static_cast<std::uint64_t>(size_)));
        const long long n = readSome(from, buffer.get(), ask);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = message::withSystemReason(message::kReadFailed);
            temp_.remove();
            return false;
        }
        if (!writeFully(temp_.fd(), buffer.get(), static_cast<std::size_t>(n))) {
            *error = message::withSystemReason(message::kCannotCopy);
            temp_.remove();
            return false;
        }
        // Counts what arrived, not what was asked for, since a read may return less.
        size_ += n;
        wanted = need.see(buffer.get(), static_cast<std::size_t>(n));
    }
    if (!temp_.close()) {
        *error = message::withSystemReason(message::kCannotCopy);
        temp_.remove();
        return false;
    }
    // Set only once the copy is complete; closing left the file in place under this name.
    path_ = temp_.name();
    return true;
}

} // namespace sgitool
