#include "formats/png_chunks.h"

#include <cstring>

namespace sgitool {

// After the 8-byte signature come the chunks, each a be32 length, a 4-byte
// type, the data and a be32 CRC of type and data. The last is IEND, which
// has no data and so always the same CRC.

namespace {

constexpr std::size_t kSignatureBytes = 8;
constexpr std::uint8_t kIendCrc[4] = {0xAE, 0x42, 0x60, 0x82};

std::uint32_t loadBe32(const std::uint8_t *b) {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

} // namespace

bool pngEndsWhole(const std::uint8_t *bytes, std::size_t size, std::string *error) {
    std::uint64_t at = kSignatureBytes;
    for (; at + 8 <= size; at += 12 + std::uint64_t{loadBe32(bytes + at)}) {
        if (std::memcmp(bytes + at + 4, "IEND", 4) != 0) continue;
        if (loadBe32(bytes + at) != 0) {
            *error = "not a valid PNG file: its IEND chunk is not empty";
        } else if (size - at < 12) {
            *error = "not a valid PNG file: the file ends early";
        } else if (std::memcmp(bytes + at + 8, kIendCrc, 4) != 0) {
            *error = "not a valid PNG file: invalid chunk checksum";
        } else {
            return true;
        }
        return false;
    }
    *error = at == size ? "not a valid PNG file: it ends without its IEND chunk"
                        : "not a valid PNG file: the file ends early";
    return false;
}

} // namespace sgitool
