// A PNG file's title, for the image name of the SGI file saved from it.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files/descriptors.h"
#include "formats/png.h"

namespace sgitool {

namespace {

std::uint32_t be32(const std::uint8_t *b) {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// Whether the bytes are UTF-8 throughout.
bool isUtf8(const std::uint8_t *text, std::size_t size) {
    for (std::size_t i = 0; i < size;) {
        const std::uint8_t c = text[i];
        const std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || size - i < n || (n == 2 && c < 0xC2)) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((text[i + k] & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// A tEXt chunk's text as UTF-8: Latin-1, as the format has it, unless it
// is UTF-8 already (as some writers put it there), and the control
// characters a header's name may not hold (line breaks, tabs) as spaces.
std::string textOf(const std::uint8_t *text, std::size_t size) {
    const bool utf8 = isUtf8(text, size);
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t c = text[i];
        if (c < 0x20 || c == 0x7F) out += ' ';
        else if (c < 0x80 || utf8) out += static_cast<char>(c);
        else {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// At most `bytes` of UTF-8 text, cut where a character begins.
std::string cutUtf8(std::string text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

} // namespace

std::string pngTitle(const std::string &path, std::size_t bytes) {
    const int fd = openForReading(path);
    if (fd < 0) return "";
    std::string title, description;
    std::uint8_t head[8];
    // The chunks' heads are read one after another to IEND (some writers
    // put their text after the pixels), and only the text chunks whole.
    std::uint64_t at = 8;
    constexpr std::uint32_t kMostText = 1u << 16;
    std::vector<std::uint8_t> data;
    while (readAt(fd, at, head, sizeof head)) {
        const std::uint32_t length = be32(head);
        if (std::memcmp(head + 4, "IEND", 4) == 0) break;
        if (std::memcmp(head + 4, "tEXt", 4) == 0 && length <= kMostText) {
            data.resize(length);
            if (!readAt(fd, at + 8, data.data(), data.size())) break;
            // keyword, NUL, Latin-1 text
            const void *nul = std::memchr(data.data(), 0, data.size());
            if (nul != nullptr) {
                const std::size_t keyword = static_cast<const std::uint8_t *>(nul) - data.data();
                const std::string key(reinterpret_cast<const char *>(data.data()), keyword);
                std::string *into = key == "Title" ? &title : key == "Description" ? &description : nullptr;
                if (into != nullptr && into->empty())
                    *into = textOf(data.data() + keyword + 1, data.size() - keyword - 1);
            }
        }
        at += std::uint64_t{length} + 12;
    }
    closeDescriptor(fd);
    return cutUtf8(!title.empty() ? title : description, bytes);
}

} // namespace sgitool
