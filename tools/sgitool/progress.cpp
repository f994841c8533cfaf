#include "sgitool/progress.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "common/console.h"
#include "files/descriptors.h"
#include "files/temp_files.h"

namespace sgitool {

namespace {

constexpr std::chrono::milliseconds kRedraw{100}; // ten times a second at most

// The batch under way, as the interrupt's note reads it: atomics alone,
// since any other thread may hold any lock when the interrupt comes.
struct Running {
    const char *program = "";
    std::atomic<bool> active{false};
    std::atomic<bool> interrupted{false}; // the line is drawn no more
    std::atomic<int> writing{0};          // lines going to stderr now
    std::atomic<int> files{0}, converted{0}, failed{0};
    std::atomic<std::size_t> drawn{0}; // characters of the line on the terminal now
};
Running running;

// Whether a line may go to stderr now, marked as going while the object
// lives: none once the interrupt's note has begun, which waits for one
// under way. Each side sets its own flag before it reads the other's, so
// one of them sees the other.
class Writing {
public:
    Writing() { ++running.writing; }
    ~Writing() { --running.writing; }
    bool allowed() const { return !running.interrupted; }
};

// The interrupt's note: the line cleared, and how far the batch came, in
// one write, after any line under way (on a console a line may go out in
// pieces, whose rest would follow the note). A writer stuck on a full
// stderr is waited for a moment only.
void noteInterrupt(int status) {
    if (!running.active.load()) return;
    running.interrupted = true;
    for (int waited = 0; running.writing > 0 && waited < 200; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
#ifndef _WIN32
    if (status == 128 + SIGPIPE) return; // the reader of stderr has gone
#else
    (void)status;
#endif
    char text[512];
    int n = 0;
    // The line, and the terminal's echo of ^C after it.
    if (const std::size_t drawn = std::min<std::size_t>(running.drawn.load(), 200))
        n = std::snprintf(text, sizeof text, "\r%*s\r", static_cast<int>(drawn + 2), "");
    const int converted = running.converted.load(), failed = running.failed.load(), files = running.files.load();
    n += std::snprintf(text + n, sizeof text - n, "%s: interrupted after %d of %d file%s (%d converted, %d failed)\n",
                       running.program, converted + failed, files, files == 1 ? "" : "s", converted, failed);
    writeStderrNow(text, static_cast<std::size_t>(std::min<int>(n, sizeof text - 1)));
}

// One redraw or clearing of the line, in one write.
void putLine(const std::string &text) {
    std::fflush(stderr); // whatever stdio holds goes first
    writeStderrNow(text.data(), text.size());
}

std::string minutes(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
    return text;
}

} // namespace

Progress::Progress(const char *program, int files, std::uint64_t bytes, bool draw)
    : files_(files), bytes_(bytes), start_(std::chrono::steady_clock::now()) {
    running.program = program;
    running.files = files;
    running.converted = 0;
    running.failed = 0;
    running.drawn = 0;
    running.interrupted = false;
    running.active = true;
    setInterruptNote(noteInterrupt);
    if (draw) ticker_ = std::thread([this] { tick(); });
}

bool Progress::stderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

double Progress::seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

int Progress::converted() const { return running.converted; }
int Progress::failed() const { return running.failed; }

void Progress::fileDone(std::uint64_t bytes, bool converted) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++(converted ? running.converted : running.failed);
    bytesDone_ += bytes;
}

void Progress::print(const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Writing writing;
    if (!writing.allowed()) return;
    clearLocked();
    putText(stderr, line + "\n");
    std::fflush(stderr);
}

void Progress::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (ticker_.joinable()) ticker_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    clearLocked();
    running.active = false;
}

void Progress::tick() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        drawLocked();
        wake_.wait_for(lock, kRedraw, [this] { return stopping_; });
    }
}

std::string Progress::lineLocked() const {
    const double elapsed = seconds();
    const int filesDone = running.converted + running.failed;
    std::string line = std::to_string(filesDone) + "/" + std::to_string(files_) + " files, " +
                       megabytes(bytesDone_) + "/" + megabytes(bytes_) + " MB, " + minutes(elapsed) +
                       " elapsed";
    // The time left from the bytes done so far; by files while no byte is.
    double share = bytes_ != 0 ? static_cast<double>(bytesDone_) / static_cast<double>(bytes_)
                   : files_ != 0 ? static_cast<double>(filesDone) / files_
                                 : 0;
    if (share > 0) line += ", about " + minutes(elapsed * (1 - share) / share) + " left";
    return line;
}

void Progress::drawLocked() {
    const Writing writing;
    if (!writing.allowed()) return;
    const std::string line = lineLocked();
    const std::size_t drawn = running.drawn;
    // Spaces over what is left of a longer line before; no terminal codes.
    std::string text = "\r" + line;
    if (drawn > line.size()) text += std::string(drawn - line.size(), ' ') + "\r" + line;
    putLine(text);
    running.drawn = line.size();
}

void Progress::clearLocked() {
    const Writing writing;
    const std::size_t drawn = running.drawn;
    if (drawn == 0 || !writing.allowed()) return;
    // The line blanked between two carriage returns.
    std::string text(drawn + 2, ' ');
    text.front() = text.back() = '\r';
    putLine(text);
    running.drawn = 0;
}

} // namespace sgitool
