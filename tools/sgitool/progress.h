// The progress of a batch on stderr. When stderr is a terminal, one line
//
//   12/300 files, 3.4/120.0 MB, 0:05 elapsed, about 0:45 left
//
// is redrawn in place at most ten times a second by a thread of its own, and
// cleared by finish(); otherwise nothing is drawn. Lines that the batch
// prints meanwhile (a file that failed) go through print(), which clears the
// progress line first, so the two never mix. Safe to call from any thread.
//
// An interrupt (temp_files.h) that ends the process while a batch runs
// clears the line and says how far the batch came, on the interrupt's own
// thread, in one write:
//
//   PROGRAM: interrupted after 13 of 300 files (12 converted, 1 failed)
//
// after any redraw under way (each goes out in one write too), and the line
// is not drawn again. Not when the interrupt is SIGPIPE: the
// reader of stderr has gone. One batch runs at a time.
#ifndef SGITOOL_PROGRESS_H
#define SGITOOL_PROGRESS_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace sgitool {

class Progress {
public:
    // `draw`: whether to draw the line at all (stderr is a terminal).
    Progress(const char *program, int files, std::uint64_t bytes, bool draw);
    ~Progress() { finish(); }
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // One file is finished, converted or failed, with its input's size.
    void fileDone(std::uint64_t bytes, bool converted);
    // A whole line on stderr (without its newline), above the progress line.
    void print(const std::string &line);
    // Stops drawing and clears the line; later calls do nothing.
    void finish();
    double seconds() const;
    int converted() const;
    int failed() const;

    // Whether stderr is a terminal.
    static bool stderrIsTerminal();

private:
    void tick();
    std::string lineLocked() const;
    void drawLocked();
    void clearLocked();

    const int files_;
    const std::uint64_t bytes_;
    const std::chrono::steady_clock::time_point start_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    int filesDone_ = 0;
    std::uint64_t bytesDone_ = 0;
    bool stopping_ = false;
    std::thread ticker_;
};

} // namespace sgitool

#endif
