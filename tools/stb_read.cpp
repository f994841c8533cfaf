#include "stb_read.h"

#include <memory>
#include <vector>

#include <stb_image.h>

#include "files.h"
#include "messages.h"

namespace sgitool {

bool readWithStb(const std::string &path, toolkit::Bitmap &out, std::string *error) {
    std::vector<std::uint8_t> bytes;
    if (!readWholeFile(path, bytes, error)) return false;
    return readWithStb(bytes.data(), bytes.size(), out, error);
}

bool readWithStb(const std::uint8_t *bytes, std::size_t size, toolkit::Bitmap &out, std::string *error) {
    if (size > 0x7FFFFFFF) {
        *error = "file too large";
        return false;
    }
    int width = 0, height = 0, channels = 0;
    // The header decides before anything is decoded: a small file may
    // claim a picture of gigabytes.
    if (stbi_info_from_memory(bytes, static_cast<int>(size), &width, &height, &channels) &&
        !message::fitsSgi(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height))) {
        *error = message::tooLargeForSgi(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
        return false;
    }
    std::uint8_t *pixels = stbi_load_from_memory(bytes, static_cast<int>(size), &width,
                                                 &height, &channels, 0);
    if (pixels == nullptr) {
        *error = std::string("cannot decode: ") + stbi_failure_reason();
        return false;
    }
    std::unique_ptr<std::uint8_t, void (*)(void *)> owned(pixels, stbi_image_free);
    if (!makeBitmap(width, height, channels, out, error)) return false;
    const std::size_t stride = static_cast<std::size_t>(width) * channels;
    for (std::int32_t y = 0; y < height; ++y)
        putRow(pixels + y * stride, channels, out.row(out.rowFromTop(y)), width);
    return true;
}

} // namespace sgitool
