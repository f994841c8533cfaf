// Temporary files that no interrupt leaves behind.
//
// Every temporary file the tools make is a TempFile: made by create(),
// ended by placeAs() (renamed into place) or remove(). Each of those steps
// passes one gate, and makes or ends the file and lists or unlists its name
// in that one step. An interrupt is taken by a thread of its own, which
// closes the gate for good, removes every file on the list and ends the
// process with 128 + the signal's number, as a shell reports it; a thread
// that comes to the closed gate waits there for the end. So a file with a
// temporary name exists exactly while it is listed, and none can appear
// once the list is emptied, on any thread, at any moment.
//
// Work that must not stop half done (a file written over in place) runs
// under an InterruptHold: an interrupt that comes meanwhile closes the gate,
// waits for every hold to end, and only then removes the files and ends
// the process.
//
// A writer that opens the file again by name (the module, when it saves)
// is given reopenName(): on Linux /proc/self/fd/N, which reaches the open
// file and can never create a file of that name again after an interrupt
// removed it; on Windows the name itself, since a removed file that is
// still open keeps its name pending, and no one can open or create it
// until the process has ended.
//
// The interrupts: SIGINT, SIGTERM, SIGHUP and SIGPIPE on Linux (exit 130,
// 143, 129, 141); Ctrl-C and Ctrl-Break (130) and the console's closing
// (129) on Windows. A signal the caller ignores stays ignored; where
// SIGPIPE is ignored, a write to a closed pipe is a failed write (EPIPE).
#ifndef SGITOOL_TEMP_FILES_H
#define SGITOOL_TEMP_FILES_H

#include <string>

namespace sgitool {

// Takes the interrupts from now on. main() calls it before any thread
// starts: every thread started later inherits the signals blocked here, so
// that only the interrupt thread receives them. Later calls do nothing.
void takeInterrupts();

// A last word on an interrupt (a batch clears its progress line and says
// how far it came): run on the interrupt's thread, a normal thread (on
// Windows the console's handler thread), once the gate is closed and every
// temporary file removed, just before the process ends with `status`.
// Every other thread runs on meanwhile and may hold any lock, stdio's too
// (a thread that SIGPIPE stopped in a write to stderr keeps stderr's for
// good), so the note takes none and writes with writeStderrNow()
// (descriptors.h). Null: none.
using InterruptNote = void (*)(int status);
void setInterruptNote(InterruptNote note);

// While one exists, an interrupt waits (see above). Made outside the gate
// only: a thread that holds one takes no step of a TempFile until it ends.
class InterruptHold {
public:
    InterruptHold();
    ~InterruptHold();
    InterruptHold(const InterruptHold &) = delete;
    InterruptHold &operator=(const InterruptHold &) = delete;
};

class TempFile {
public:
    TempFile() = default;
    ~TempFile() { remove(); }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    // Makes a new, empty file .sgitool-XXXXXX in `folder` (empty, or ending
    // in a separator), open for writing and listed; false with errno set.
    // Its owner may read and write it whatever the umask, so that another
    // writer can open it again (takeMadeMode() gives the umask's mode back).
    bool create(const std::string &folder);
    bool exists() const { return !name_.empty(); }
    const std::string &name() const { return name_; }
    // The descriptor while the file is open, else -1.
    int fd() const { return fd_; }
    // A name that opens this file again, for another writer; only while
    // the file is open.
    std::string reopenName() const;
    // Gives the file the mode the umask gave it (0666 less the umask, as a
    // new file made by a shell's redirection has), where create() had to
    // add the owner's reading or writing; nothing on Windows.
    void takeMadeMode();
    // Closes the descriptor, keeping the file; false with errno set when
    // the close reports a failed write.
    bool close();
    // Renames the closed file over `target` and forgets it; false with
    // errno set, the file still listed.
    bool placeAs(const std::string &target);
    // Closes and removes the file, and forgets it; nothing when there is
    // none.
    void remove();

private:
    std::string name_;
    int fd_ = -1;
    unsigned madeMode_ = 0; // the mode the umask gave
    bool modeAdded_ = false; // create() added the owner's reading or writing to it
};

} // namespace sgitool

#endif
