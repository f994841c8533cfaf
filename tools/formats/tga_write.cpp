// load's TGA writer: uncompressed, 8-bit grey (image type 3), 24-bit RGB
// or 32-bit RGBA (type 2, eight bits of alpha; grey and alpha written as
// RGBA), of 8-bit samples (writer.h's bytesFor()), no colour map and no
// image ID. The header's descriptor puts the first row at the top, so
// that each row goes out as it comes, its samples in the file's order
// (blue, green, red, alpha); one row is held. Its 16-bit sizes hold any
// SGI file's.
#include <cstring>
#include <vector>

#include "formats/kinds.h"
#include "formats/writer.h"

namespace sgitool {

namespace {

constexpr std::size_t kHeaderBytes = 18;
constexpr std::uint8_t kTrueColour = 2, kGrey = 3;
constexpr std::uint8_t kTopFirst = 0x20; // descriptor bit 5: row 0 is the top

void putLittle16(std::uint8_t *to, std::int32_t value) {
    to[0] = static_cast<std::uint8_t>(value & 0xFF);
    to[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

class TgaWriter : public PictureWriter {
public:
    // Grey and alpha is written as RGBA, grey copied into colour.
    int channelsFor(int channels) const override { return channels == 2 ? 4 : channels; }
    std::string refusal(const PictureShape &shape) const override {
        return shape.channels > 4 ? tooManyChannels(kindName(FileKind::Tga), shape.channels, true) : "";
    }
    bool streams() const override { return true; }
    bool begin(const PictureShape &shape, OutputFile &out, std::string *) override {
        out_ = &out;
        channels_ = shape.channels;
        width_ = shape.width;
        if (channels_ != 1) bgr_.resize(static_cast<std::size_t>(width_) * channels_);
        std::uint8_t header[kHeaderBytes] = {};
        header[2] = channels_ == 1 ? kGrey : kTrueColour;
        putLittle16(header + 12, shape.width);
        putLittle16(header + 14, shape.height);
        header[16] = static_cast<std::uint8_t>(8 * channels_);
        header[17] = static_cast<std::uint8_t>(kTopFirst | (channels_ == 4 ? 8 : 0));
        return out.write(header, sizeof header);
    }
    bool row(const std::uint8_t *samples) override {
        if (channels_ == 1) return out_->write(samples, static_cast<std::size_t>(width_));
        std::uint8_t *to = bgr_.data();
        for (std::int32_t x = 0; x < width_; ++x, samples += channels_, to += channels_) {
            to[0] = samples[2];
            to[1] = samples[1];
            to[2] = samples[0];
            if (channels_ == 4) to[3] = samples[3];
        }
        return out_->write(bgr_.data(), bgr_.size());
    }
    bool end(std::string *) override { return true; }

private:
    OutputFile *out_ = nullptr;
    int channels_ = 0;
    std::int32_t width_ = 0;
    std::vector<std::uint8_t> bgr_; // a row in the file's order
};

} // namespace

std::unique_ptr<PictureWriter> makeTgaWriter(const WriterSettings &) { return std::make_unique<TgaWriter>(); }

} // namespace sgitool
