/*
 * Writes text so that a Windows console receives UTF-16 and every other stream the bytes as they
 * are. printText() formats the whole text in memory and hands it to putText(), which picks the
 * route anew on each call.
 */
#include "common/console.h"

#include <cstdarg>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

namespace sgitool {

namespace {

#ifdef _WIN32
// The stream's console, or null when it is none.
HANDLE consoleOf(std::FILE *stream) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode;
    // GetConsoleMode() fails for files and pipes, which is what tells them from a console.
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) ? h : nullptr;
}

bool writeConsole(HANDLE console, const std::string &text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // A count of 0 is also what empty text gives, and that is no failure.
    if (n <= 0) return text.empty();
    std::vector<wchar_t> wide(static_cast<std::size_t>(n));
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    // One call may take only part of the text, so the loop goes on from where it stopped.
    for (const wchar_t *at = wide.data(), *end = at + n; at < end;) {
        DWORD written = 0;
        if (!WriteConsoleW(console, at, static_cast<DWORD>(end - at), &written, nullptr) || written == 0)
            return false;
        at += written;
    }
    return true;
}
#endif

} // namespace

bool putText(std::FILE *stream, const std::string &text) {
#ifdef _WIN32
    if (HANDLE console = consoleOf(stream)) {
        // Whatever the stream holds goes first.
        std::fflush(stream);
        return writeConsole(console, text);
    }
#endif
    return text.empty() || std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

bool printText(std::FILE *stream, const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up `args`, so the second pass needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return n >= 0 && putText(stream, text);
}

} // namespace sgitool
