/*
 * Turns a file or standard input into a list of names. readNameList() collects the whole source in
 * one string through readAll(), handles a byte order mark, then splits the string at LF or NUL, so
 * a name that straddles two reads needs no special care. Names are appended only after reading and
 * the UTF-16 check have succeeded, so those failures leave *names as it was.
 */
#include "files/name_list.h"

#include <cerrno>

#include "common/messages.h"
#include "files/descriptors.h"

namespace sgitool {

namespace {

// The whole of `fd`, to its end (a pipe too).
bool readAll(int fd, std::string *text, std::string *error) {
    char buffer[1 << 16];
    for (;;) {
        const long long n = readSome(fd, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = message::withSystemReason(message::kReadFailed);
            return false;
        }
        text->append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace

bool readNameList(const std::string &source, bool nulSeparated, std::vector<std::string> *names,
                  std::string *error) {
    std::string text;
    if (source == "-") {
        if (!readAll(standardInput(), &text, error)) return false;
    } else {
        const int fd = openForReading(source);
        if (fd < 0) {
            *error = message::withSystemReason(message::kCannotOpen);
            return false;
        }
        // The result is kept so that the descriptor is closed whether or not reading succeeded.
        const bool read = readAll(fd, &text, error);
        closeDescriptor(fd);
        if (!read) return false;
    }
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0) {
        *error = "is UTF-16 text; --files-from reads UTF-8 (PowerShell writes it with -Encoding utf8)";
        return false;
    }
    const char end = nulSeparated ? '\0' : '\n';
    // With LF as the end, "a\r\n\nb" gives "a" and "b": the empty line is dropped, and the last
    // name needs no LF.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t stop = text.find(end, at);
        if (stop == std::string::npos) stop = text.size();
        std::string name = text.substr(at, stop - at);
        at = stop + 1;
        if (!nulSeparated && !name.empty() && name.back() == '\r') name.pop_back();
        if (!name.empty()) names->push_back(std::move(name));
    }
    return true;
}

} // namespace sgitool
