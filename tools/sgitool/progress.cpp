#include "sgitool/progress.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "common/console.h"

namespace sgitool {

namespace {

constexpr std::chrono::milliseconds kRedraw{100}; // ten times a second at most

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

Progress::Progress(int files, std::uint64_t bytes, bool draw)
    : files_(files), bytes_(bytes), start_(std::chrono::steady_clock::now()) {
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

void Progress::fileDone(std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++filesDone_;
    bytesDone_ += bytes;
}

void Progress::print(const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex_);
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
    std::string line = std::to_string(filesDone_) + "/" + std::to_string(files_) + " files, " +
                       megabytes(bytesDone_) + "/" + megabytes(bytes_) + " MB, " + minutes(elapsed) +
                       " elapsed";
    // The time left from the bytes done so far; by files while no byte is.
    double share = bytes_ != 0 ? static_cast<double>(bytesDone_) / static_cast<double>(bytes_)
                   : files_ != 0 ? static_cast<double>(filesDone_) / files_
                                 : 0;
    if (share > 0) line += ", about " + minutes(elapsed * (1 - share) / share) + " left";
    return line;
}

void Progress::drawLocked() {
    const std::string line = lineLocked();
    // Spaces over what is left of a longer line before; no terminal codes.
    const std::size_t pad = drawn_ > line.size() ? drawn_ - line.size() : 0;
    std::fprintf(stderr, "\r%s%*s", line.c_str(), static_cast<int>(pad), "");
    if (pad) std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    drawn_ = line.size();
}

void Progress::clearLocked() {
    if (drawn_ == 0) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(drawn_), "");
    std::fflush(stderr);
    drawn_ = 0;
}

} // namespace sgitool
