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

// Reads the whole file with one read.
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

// A temporary file's name, listed while it lives so that SIGINT, SIGTERM
// and SIGHUP remove the file before the process ends (with 128 + the
// signal's number, as a shell reports it). remove(), also when the object
// ends, deletes the file and forgets it; release() only forgets it (the
// file was renamed into place, or was never ours).
class TempName {
public:
    TempName() = default;
    explicit TempName(std::string name);
    ~TempName() { remove(); }
    TempName(TempName &&other) noexcept { *this = std::move(other); }
    TempName &operator=(TempName &&other) noexcept {
        remove();
        name_ = std::move(other.name_);
        listed_ = std::move(other.listed_); // the list's copy stays where it is
        slot_ = other.slot_;
        other.name_.clear();
        other.slot_ = -1;
        return *this;
    }

    const std::string &name() const { return name_; }
    void remove();
    void release();

private:
    std::string name_;
    std::unique_ptr<char[]> listed_; // what the list points at
    int slot_ = -1;
};

// An input as a regular file that can be opened by name as often as
// wanted: a regular file is used where it is; standard input ("-") and
// anything else that can be read (a FIFO, a character device such as
// /dev/stdin) is read once, to its end, into a temporary file that goes when
// the object does. A directory and an empty input are refused. Opening
// never waits for a FIFO's writer: without one, the input is empty.
class StagedInput {
public:
    bool open(const std::string &name, std::string *error);
    // The name to open: the input's own, or its copy's.
    const std::string &path() const { return path_; }
    long long size() const { return size_; }
    bool copied() const { return !temp_.name().empty(); }

private:
    bool copyToTemp(int from, std::string *error);

    std::string path_;
    long long size_ = 0;
    TempName temp_;
};

// An output file that appears under its name only once it is complete.
// create() makes a temporary file with a short name of its own beside the
// file OUT names (through any symbolic links, so that a link keeps pointing
// at the replaced file), commit() gives it the mode, owner and group of the
// file it replaces (where permitted) and renames it over that file, and
// anything not committed is removed again, also on SIGINT, SIGTERM and
// SIGHUP. A failure never leaves a partial file and never harms an existing
// one. Another hard link to the replaced file keeps the old contents: the
// new file is a file of its own.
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

    // Refuses a directory, a file that is not a regular file, and a file we
    // may not write to (unless options.force).
    bool create(const std::string &path, const Options &options, std::string *error);
    bool create(const std::string &path, std::string *error) { return create(path, Options{}, error); }
    // The name to write to while the file is not committed.
    const std::string &tempPath() const { return temp_.name(); }
    // Closes the handle but keeps the file, for a writer that opens it by
    // name itself (the module, when saving).
    void closeHandle();

    // Buffered: rows collect in a 1 MiB buffer that goes out in one write.
    bool write(const void *data, std::size_t size);
    // Whether a write has failed (commit() then gives the system's reason).
    bool writeFailed() const { return errno_ != 0; }
    bool commit(std::string *error);
    void abandon();

private:
    bool flush();

    std::string target_; // the file replaced: OUT with its links followed
    TempName temp_;
    Existing replaced_;
    int fd_ = -1;
    int errno_ = 0; // the first failed write's reason
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t used_ = 0;
};

} // namespace sgitool

#endif
