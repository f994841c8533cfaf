// The PNG reader and writer of the Windows build, which has neither libspng
// nor libdeflate: stb_image and stb_image_write, behind png.h.
#include <stb_image_write.h>

#include "formats/png.h"
#include "formats/stb_read.h"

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

bool readPng(const std::string &path, toolkit::Bitmap &out, std::string *error) {
    return readWithStb(path, out, error);
}

bool readPngBytes(const std::uint8_t *bytes, std::size_t size, toolkit::Bitmap &out, std::string *error) {
    return readWithStb(bytes, size, out, error);
}

// stb's level is a setting of the whole process: the level asked for is
// not passed on.
bool writePng(OutputFile &out, PngPicture &picture, int level) {
    if (picture.height() <= 0 || level < kMinPngLevel || level > kMaxPngLevel) return false;
    picture.reduce();
    PngSink sink{&out, true};
    const int ok = stbi_write_png_to_func(pngWrite, &sink, picture.width(), picture.height(),
                                          picture.channels(), picture.row(0),
                                          static_cast<int>(picture.stride() + 1));
    return ok != 0 && sink.ok;
}

} // namespace sgitool
