// Output files that appear under their names only once they are complete,
// and replace an existing file as shell redirection would.
#ifndef SGITOOL_FILES_OUTPUT_FILE_H
#define SGITOOL_FILES_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "files/temp_files.h"

namespace sgitool {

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
// commit() copies it into OUT in place once it is complete and room for it
// is reserved: a failure before then leaves OUT as it was, and so does a
// file system that reserves no room (commit() then refuses OUT, since a
// full disk could stop the copy halfway). An interrupt waits for the copy
// (an InterruptHold), so that OUT holds the old bytes or all the new ones;
// OUT keeps its mode, owner and links.
//
// OUT "-" is standard output, and a device or a FIFO (/dev/null, NUL on
// Windows) is written where it is, as shell redirection writes it: nothing
// can take its place. The bytes go straight to it, or, for a writer that
// reopens the file and seeks in it, to a temporary file in TMPDIR first,
// copied to it once complete.
class OutputFile {
public:
    struct Options {
        bool force = false;    // replace a file we may not write to
        bool reopened = false; // the writer opens reopenName() and seeks there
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

    // Refuses a directory, a file that is neither a regular file nor a
    // device or FIFO, and a read-only file (unless options.force): one that
    // no one may write by its mode, or this process may not write.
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
    bool openStream(const std::string &path, const Options &options, std::string *error);
    // Where write() sends the bytes: the temporary file, or the stream.
    int sink() const { return stream_ >= 0 && !temp_.exists() ? stream_ : temp_.fd(); }
    bool flush();
    bool copyInPlace(std::string *error);
    bool commitStream(std::string *error);
    void closeStream();

    std::string target_; // the file replaced: OUT with its links followed
    TempFile temp_;
    Existing replaced_;
    bool inPlace_ = false; // commit() copies into target_
    int stream_ = -1;      // standard output, or a device opened for writing
    bool toStdout_ = false;
    int errno_ = 0; // the first failed write's reason
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t used_ = 0;
};

} // namespace sgitool

#endif
