#include "png.h"

#include <cstddef>

#include <stb_image_write.h>

namespace sgitool {

namespace {

struct PngSink {
    OutputFile *out;
    bool ok;
};

void pngWrite(void *context, void *data, int size) {
    PngSink *sink = static_cast<PngSink *>(context);
    if (sink->ok && size > 0) sink->ok = sink->out->write(data, static_cast<std::size_t>(size));
}

} // namespace

bool writePng(OutputFile &out, std::int32_t width, std::int32_t height, int channels,
              const std::uint8_t *pixels, bool bottomUp) {
    PngSink sink{&out, true};
    // A PNG holds its top row first. Bottom-up rows are walked from the last
    // one back, by a negative stride: the writer's own flip is a setting of
    // the whole process, which threads writing at once would race on.
    const int stride = width * channels;
    const std::uint8_t *top = pixels;
    if (bottomUp && height > 0) top += static_cast<std::size_t>(height - 1) * stride;
    int ok = stbi_write_png_to_func(pngWrite, &sink, width, height, channels, top,
                                    bottomUp ? -stride : stride);
    return ok != 0 && sink.ok;
}

bool writePngFile(const std::string &path, std::int32_t width, std::int32_t height, int channels,
                  const std::uint8_t *pixels, bool bottomUp, std::string *error) {
    OutputFile out;
    if (!out.create(path, error)) return false;
    if (!writePng(out, width, height, channels, pixels, bottomUp)) {
        *error = "cannot write the PNG";
        return false;
    }
    return out.commit(error);
}

} // namespace sgitool
