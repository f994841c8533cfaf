// Inputs that are not regular files (standard input, a FIFO, a device),
// read once into a temporary file so that they can be opened by name and
// read at offsets as a file is, and no further than their reader can use.
#ifndef SGITOOL_FILES_STAGED_INPUT_H
#define SGITOOL_FILES_STAGED_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "files/temp_files.h"

namespace sgitool {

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

} // namespace sgitool

#endif
