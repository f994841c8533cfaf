// Files on the C runtime's descriptors, for the tools around the module:
// an input file opened once and checked to be a regular file, whole-file
// and exact reads, and an output file that appears under its own name only
// once it is complete.
#ifndef SGITOOL_FILES_H
#define SGITOOL_FILES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "temp_files.h"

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

// Reads until `size` bytes have come or the file ends; the count read.
std::size_t readFully(int fd, std::uint8_t *to, std::size_t size);
// Reads exactly `size` bytes at `offset` of the file, wherever it lies.
bool readAt(int fd, std::uint64_t offset, std::uint8_t *to, std::size_t size);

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

// The system's reason for the last failure (errno).
std::string systemReason();

// An input as a regular file that can be opened by name as often as
// wanted: a regular file is used where it is; standard input ("-") and
// anything else that can be read (a FIFO, a character device such as
// /dev/stdin) is read once, to its end, into a temporary file that goes when
// the object does. A directory and an empty input are refused. Opening
// never waits for a FIFO's writer: without one, the input is empty.
//
// A copy stops where the input can hold nothing more that its reader would
// read, as `need` tells from the bytes that have come (a device such as
// /dev/zero never ends).
class StreamNeed {
public:
    virtual ~StreamNeed() = default;
    // Sees the next bytes of the input (none at first); how many bytes in
    // all the reader can use, as far as the bytes seen so far tell.
    virtual std::uint64_t see(const std::uint8_t *bytes, std::size_t size) = 0;
};

class StagedInput {
public:
    bool open(const std::string &name, StreamNeed &need, std::string *error);
    // The name to open: the input's own, or its copy's.
    const std::string &path() const { return path_; }
    long long size() const { return size_; }
    bool copied() const { return temp_.exists(); }

private:
    bool copyToTemp(int from, StreamNeed &need, std::string *error);

    std::string path_;
    long long size_ = 0;
    TempFile temp_;
};

// An output file that appears under its name only once it is complete.
// create() makes a temporary file with a short name of its own beside the
// file OUT names (through any symbolic links, so that a link keeps pointing
// at the replaced file), commit() gives it the mode, owner and group of the
// file it replaces (where permitted) and renames it over that file, and
// anything not committed is removed again, also on an interrupt
// (temp_files.h). A failure never leaves a partial file and never harms an
// existing one. Another hard link to the replaced file keeps the old
// contents: the new file is a file of its own.
//
// Where OUT's folder takes no new file but OUT itself may be written (as
// shell redirection would), the temporary file goes to TMPDIR instead, and
// commit() copies it into OUT in place once it is complete: a failure
// before then leaves OUT as it was; OUT keeps its mode, owner and links.
class OutputFile {
public:
    struct Options {
        bool force = false; // replace a file we may not write to
    };
    // What create() found under the name, for commit() to keep.
    struct Existing {
        bool exists = false;
        unsigned mode = 0;
        unsigned owner = 0, group = 0;
    };

    OutputFile() = default;
    ~OutputFile() { abandon(); }
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Refuses a directory, a file that is not a regular file, and a
    // read-only file (unless options.force): one that no one may write by
    // its mode, or this process may not write.
    bool create(const std::string &path, const Options &options, std::string *error);
    bool create(const std::string &path, std::string *error) { return create(path, Options{}, error); }
    // A name under which another writer (the module, when saving) opens
    // the file to write it instead of write(); see TempFile::reopenName().
    std::string reopenName() const { return temp_.reopenName(); }

    // Buffered: rows collect in a 1 MiB buffer that goes out in one write.
    bool write(const void *data, std::size_t size);
    // Whether a write has failed (commit() then gives the system's reason).
    bool writeFailed() const { return errno_ != 0; }
    bool commit(std::string *error);
    void abandon();

private:
    bool flush();
    bool copyInPlace(std::string *error);

    std::string target_; // the file replaced: OUT with its links followed
    TempFile temp_;
    Existing replaced_;
    bool inPlace_ = false; // commit() copies into target_
    int errno_ = 0; // the first failed write's reason
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t used_ = 0;
};

} // namespace sgitool

#endif
