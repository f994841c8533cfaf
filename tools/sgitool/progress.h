// The progress of a batch on stderr. When stderr is a terminal, one line
//
//   12/300 files, 3.4/120.0 MB, 0:05 elapsed, about 0:45 left
//
// is redrawn in place at most ten times a second by a thread of its own, and
// cleared by finish(); otherwise nothing is drawn. Lines that the batch
// prints meanwhile (a file that failed) go through print(), which clears the
// progress line first, so the two never mix. Safe to call from any thread.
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
    Progress(int files, std::uint64_t bytes, bool draw);
    ~Progress() { finish(); }
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // One file is finished, whatever its outcome, with its input's size.
    void fileDone(std::uint64_t bytes);
    // A whole line on stderr (without its newline), above the progress line.
    void print(const std::string &line);
    // Stops drawing and clears the line; later calls do nothing.
    void finish();
    double seconds() const;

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
    std::size_t drawn_ = 0; // characters of the line on the terminal now
    bool stopping_ = false;
    std::thread ticker_;
};

} // namespace sgitool

#endif
