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

// Reads the whole file with one read.
bool readWholeFile(const std::string &path, std::vector<std::uint8_t> &bytes, std::string *error);

// The system's reason for the last failure (errno).
std::string systemReason();

// An output file that appears under its own name only once it is complete.
// create() makes NAME.tmp-XXXXXX beside it (exclusively, so two runs never
// share one), commit() moves it over NAME, and anything not committed is
// removed again, so a failure never leaves a partial file under NAME and
// never harms an existing one.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { abandon(); }
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    bool create(const std::string &path, std::string *error);
    // The name to write to while the file is not committed.
    const std::string &tempPath() const { return temp_; }
    // Closes the handle but keeps the file, for a writer that opens it by
    // name itself (the module, when saving).
    void closeHandle();

    // Buffered: rows collect in a 1 MiB buffer that goes out in one write.
    bool write(const void *data, std::size_t size);
    bool commit(std::string *error);
    void abandon();

private:
    bool flush();

    std::string path_, temp_;
    int fd_ = -1;
    int errno_ = 0; // the first failed write's reason
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t used_ = 0;
};

} // namespace sgitool

#endif
