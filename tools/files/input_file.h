// Inputs as the tools read them: a file opened once and checked to be a
// regular file, whole-file reads, the checks made before an input is
// opened, and whether two names are one file.
#ifndef SGITOOL_FILES_INPUT_FILE_H
#define SGITOOL_FILES_INPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/descriptors.h"

namespace sgitool {

// A file opened for reading; closed when the object ends.
class InputFile {
public:
    explicit InputFile(const std::string &path);
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    int fd() const { return fd_; }
    // The size of the file opened, or -1 with the reason in *error when it
    // could not be opened or is not a regular file.
    long long openedSize(std::string *error) const;

private:
    int fd_;
};

// The largest input read whole: what a 32-bit process can hold in one
// piece.
constexpr std::uint64_t kMaxInputBytes = 0x7FFFFFFF;

// Reads the whole file with one read (at most kMaxInputBytes).
bool readWholeFile(const std::string &path, std::vector<std::uint8_t> &bytes, std::string *error);

// Whether the two names are one file (the same device and inode, through
// any links; on Windows the same volume and file index); false when either
// does not exist.
bool sameFile(const std::string &a, const std::string &b);

// What stops `path` from being read as an input, without opening a FIFO
// (which could wait for a writer): "" when nothing does, else "is a
// directory" or "cannot open: REASON".
std::string inputProblem(const std::string &path);

} // namespace sgitool

#endif
