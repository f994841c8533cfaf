// The C runtime's descriptors, alike on both targets, under the files the
// tools read and write: opening (on Windows every file may be deleted or
// renamed while open, so that an interrupt can remove a temporary file),
// reading and writing whole counts, reading at an offset of any size, and
// the folder for temporary files.
#ifndef SGITOOL_FILES_DESCRIPTORS_H
#define SGITOOL_FILES_DESCRIPTORS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace sgitool {

// Opens `name` for reading: a descriptor, or -1 with errno set. With
// `noWait`, opening a FIFO does not wait for its writer (readsWait() then
// makes its reads wait for data again).
int openForReading(const std::string &name, bool noWait = false);
void readsWait(int fd);
// Opens an existing file to write over it from its start, without cutting
// it: a descriptor, or -1 with errno set.
int openForWritingInPlace(const std::string &name);
// Opens an existing file to read and write it where it lies: a
// descriptor, or -1 with errno set.
int openForUpdate(const std::string &name);
// Standard input, in binary mode on Windows.
int standardInput();
int closeDescriptor(int fd);

// One read of at most `size` bytes: the count, 0 at the end, -1 on error.
long long readSome(int fd, void *to, std::size_t size);
// Reads until `size` bytes have come or the file ends; the count read.
std::size_t readFully(int fd, std::uint8_t *to, std::size_t size);
// Reads exactly `size` bytes at `offset` of the file, wherever it lies.
bool readAt(int fd, std::uint64_t offset, std::uint8_t *to, std::size_t size);
// Writes all `size` bytes; false with errno set.
bool writeFully(int fd, const std::uint8_t *from, std::size_t size);
// Writes all `size` bytes at `offset` of the file; false with errno set.
bool writeAt(int fd, std::uint64_t offset, const std::uint8_t *from, std::size_t size);
// Cuts the file to `size` bytes; false with errno set.
bool cutAt(int fd, std::uint64_t size);
// Writes `size` bytes to stderr with one call of the system, past stdio and
// its lock and the C runtime's: what an interrupt's note may do.
void writeStderrNow(const char *text, std::size_t size);

// TMPDIR (Linux; /tmp without it) or the system's temporary folder
// (Windows), ending in a separator.
std::string tempFolder();
// The separators of a path on this system.
extern const char kPathSeparators[];

// The system's reason for the last failure (errno).
std::string systemReason();
// The reason a write to standard output through stdio failed: a pipe whose
// reader has gone is "Broken pipe" on both targets.
std::string stdoutFailure();

} // namespace sgitool

#endif
