// The file each input is written into, for fuzzers whose code under test
// opens files by name (the module through the stand-in kernel, sgitool's
// readers): a file in memory where the system has them, else a temporary
// file, named by a path that reopens it.
#ifndef SGI_FUZZ_INPUT_FILE_H
#define SGI_FUZZ_INPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

class FuzzInputFile {
public:
    // Made once, in LLVMFuzzerInitialize; `name` tells the fuzzers' files
    // apart. false when no file can be had.
    bool make(const char *name) {
        fd_ = memfd_create(name, 0);
        if (fd_ >= 0) {
            std::snprintf(path_, sizeof path_, "/proc/self/fd/%d", fd_);
        } else {
            std::snprintf(path_, sizeof path_, "/tmp/%s-XXXXXX", name);
            fd_ = mkstemp(path_);
        }
        return fd_ >= 0;
    }
    // The file's bytes become the input's; false when they cannot.
    bool hold(const std::uint8_t *data, std::size_t size) {
        return ftruncate(fd_, 0) == 0 && pwrite(fd_, data, size, 0) == static_cast<ssize_t>(size);
    }
    const char *path() const { return path_; }

private:
    int fd_ = -1;
    char path_[64] = {};
};

#endif
