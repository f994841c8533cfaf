// What the PNG reader and writer share: the picture and its reductions, the
// writers from packed rows, and load's writer (writer.h).
#include "formats/png.h"
#include "common/messages.h"
#include "formats/picture.h"
#include "formats/writer.h"

#include <cstring>
#include <new>

namespace sgitool {

namespace {

std::string cannotWrite() { return std::string("cannot write the ") + kindName(FileKind::Png); }

// The picture is held, rows laid out as the writer takes them, and
// written at the end: 1 to 4 channels of 8-bit or 16-bit samples, as the
// file has them, reduced only when the settings ask for it.
class PngWriter : public PictureWriter {
public:
    explicit PngWriter(const WriterSettings &settings) : level_(settings.pngLevel), reduce_(settings.pngReduce) {}
    int channelsFor(int channels) const override { return channels; }
    int bytesFor(int bytesPerSample) const override { return bytesPerSample; }
    bool streams() const override { return false; }
    std::string refusal(const PictureShape &shape) const override {
        if (shape.channels > 4) return tooManyChannels(kindName(FileKind::Png), shape.channels, true);
        if (shape.width != 0 && shape.height != 0) return "";
        return aKind(FileKind::Png) + " file cannot hold an empty picture";
    }
    bool begin(const PictureShape &shape, OutputFile &out, std::string *error) override {
        out_ = &out;
        return picture_.make(shape.width, shape.height, shape.channels, error, shape.bytesPerSample);
    }
    bool row(const std::uint8_t *samples) override {
        if (next_ == picture_.height()) return false;
        std::memcpy(picture_.row(next_++), samples, picture_.stride());
        return true;
    }
    bool end(std::string *error) override {
        if (out_ != nullptr && next_ == picture_.height() && next_ != 0 &&
            writePng(*out_, picture_, level_, reduce_))
            return true;
        *error = cannotWrite();
        return false;
    }

private:
    int level_;
    bool reduce_;
    PngPicture picture_;
    OutputFile *out_ = nullptr;
    std::int32_t next_ = 0; // the row row() fills
};

} // namespace

std::unique_ptr<PictureWriter> makePngWriter(const WriterSettings &settings) {
    return std::make_unique<PngWriter>(settings);
}

bool PngPicture::make(std::int32_t width, std::int32_t height, int channels, std::string *error,
                      int bytesPerSample) {
    // 32-bit process: the product has to fit before anything is sized.
    const std::uint64_t bytes = static_cast<std::uint64_t>(height) *
                                (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(channels) *
                                     static_cast<std::uint64_t>(bytesPerSample) +
                                 1);
    if (width <= 0 || height <= 0 || channels < 1 || channels > 4 || bytesPerSample < 1 || bytesPerSample > 2 ||
        bytes > message::kMaxPictureBytes) {
        *error = message::tooLargeToHold(width, height);
        return false;
    }
    // Not zeroed: every byte is written before it is read, and pages that
    // are never touched cost nothing.
    data_.reset(allocatePixels(static_cast<std::size_t>(bytes)));
    if (!data_) {
        *error = "out of memory";
        return false;
    }
    width_ = width;
    height_ = height;
    channels_ = channels;
    bytesPerSample_ = bytesPerSample;
    stride_ = static_cast<std::size_t>(width) * channels * bytesPerSample;
    return true;
}

void PngPicture::reduce() {
    const bool colour = channels_ >= 3;
    const bool alpha = channels_ == 4 || channels_ == 2;
    const std::size_t sample = static_cast<std::size_t>(bytesPerSample_);
    const std::size_t pixel = static_cast<std::size_t>(channels_) * sample;
    // Opaque alpha is all ones: 255, or 65535 for two bytes.
    const std::size_t alphaAt = (static_cast<std::size_t>(channels_) - 1) * sample;
    bool opaque = alpha, grey = colour;
    for (std::int32_t y = 0; y < height_ && (opaque || grey); ++y) {
        const std::uint8_t *p = row(y);
        for (std::int32_t x = 0; x < width_; ++x, p += pixel) {
            if (grey && (std::memcmp(p, p + sample, sample) != 0 || std::memcmp(p, p + 2 * sample, sample) != 0))
                grey = false;
            if (opaque && (p[alphaAt] != 255 || p[alphaAt + sample - 1] != 255)) opaque = false;
        }
    }
    if (!opaque && !grey) return;

    // Which samples of a pixel stay: grey keeps the first, and the alpha
    // unless it is opaque everywhere.
    int keep[4], kept = 0;
    for (int c = 0; c < channels_; ++c) {
        const bool isAlpha = alpha && c == channels_ - 1;
        if (isAlpha ? !opaque : !(grey && c > 0)) keep[kept++] = c;
    }
    // Forward, in place: a pixel never moves to a later place than its own.
    const std::size_t newStride = static_cast<std::size_t>(width_) * kept * sample;
    std::uint8_t *to = data_.get();
    for (std::int32_t y = 0; y < height_; ++y) {
        const std::uint8_t *from = row(y);
        ++to; // the row's spare byte
        for (std::int32_t x = 0; x < width_; ++x, from += pixel)
            for (int k = 0; k < kept; ++k)
                for (std::size_t b = 0; b < sample; ++b) *to++ = from[static_cast<std::size_t>(keep[k]) * sample + b];
    }
    channels_ = kept;
    stride_ = newStride;
}

bool writePng(OutputFile &out, std::int32_t width, std::int32_t height, int channels,
              const std::uint8_t *pixels, bool bottomUp, int level) {
    PngPicture picture;
    std::string error;
    if (!picture.make(width, height, channels, &error)) return false;
    const std::size_t stride = picture.stride();
    for (std::int32_t y = 0; y < height; ++y) {
        const std::int32_t from = bottomUp ? height - 1 - y : y;
        std::memcpy(picture.row(y), pixels + static_cast<std::size_t>(from) * stride, stride);
    }
    return writePng(out, picture, level);
}

bool writePngFile(const std::string &path, std::int32_t width, std::int32_t height, int channels,
                  const std::uint8_t *pixels, bool bottomUp, std::string *error) {
    OutputFile out;
    if (!out.create(path, error)) return false;
    if (!writePng(out, width, height, channels, pixels, bottomUp)) {
        *error = cannotWrite();
        return false;
    }
    return out.commit(error);
}

} // namespace sgitool
