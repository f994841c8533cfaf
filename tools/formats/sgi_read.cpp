#include "formats/sgi_read.h"

#include <cstring>
#include <new>

#include "files/descriptors.h"
#include "formats/picture.h"
#include "planes.h"
#include "rle_decode.h"
#include "toolkit.h"

namespace sgitool {

namespace {

constexpr std::uint64_t kHeaderSize = 512;
// The last byte a host's seek names: the module reads nothing past it,
// and neither does this reader, so that both read the same files.
constexpr std::uint64_t kLastOffset = 0x7FFFFFFF;


std::uint32_t be32(const std::uint8_t *p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::string bytesOf(std::uint64_t size) { return std::to_string(size) + (size == 1 ? " byte" : " bytes"); }

} // namespace

SgiLayout sgiLayout(const SgiHeaderFacts &facts) {
    SgiLayout layout;
    layout.rle = facts.storage == 1;
    layout.bytesPerSample = facts.bytesPerSample;
    layout.width = static_cast<std::int32_t>(facts.width);
    layout.height = static_cast<std::int32_t>(facts.height);
    layout.channels = static_cast<int>(facts.channels);
    return layout;
}

bool moduleReads(const SgiHeaderFacts &facts) {
    return facts.bytesPerSample == 1 && (facts.channels == 1 || facts.channels == 3 || facts.channels == 4);
}

std::string readerName(const SgiHeaderFacts &facts) {
    if (moduleReads(facts)) return "the module";
    std::string what;
    if (facts.channels != 1 && facts.channels != 3 && facts.channels != 4)
        what = std::to_string(facts.channels) + (facts.channels == 1 ? " channel" : " channels");
    if (facts.bytesPerSample == 2) what += (what.empty() ? "" : ", ") + std::string("2 bytes a sample");
    return "sgitool's own reader (" + what + ")";
}

bool SgiReader::open(const std::string &path, const SgiHeaderFacts &facts, std::string *error) {
    facts_ = facts;
    layout_ = sgiLayout(facts);
    const std::uint64_t width = facts.width, height = facts.height, channels = facts.channels;
    const std::uint64_t sample = static_cast<std::uint64_t>(facts.bytesPerSample);
    if (channels == 0) {
        *error = "0 channels: the file holds no picture";
        return false;
    }
    // Sizes of at most 32767 and 65535 channels: every product below fits
    // in 64 bits, and the picture's bound keeps a row well within 32.
    if (!withinReadBound(width * height * channels * sample, layout_.width, layout_.height, error)) return false;
    file_ = std::make_unique<InputFile>(path);
    const long long opened = file_->openedSize(error);
    if (opened < 0) return false;
    const std::uint64_t size = static_cast<std::uint64_t>(opened);
    const std::uint64_t rows = height * channels;
    planeBytes_ = width * height * sample;
    try {
        if (!layout_.rle) {
            const std::uint64_t end = kHeaderSize + channels * planeBytes_;
            if (end > kLastOffset + 1) {
                *error = loadRefusal(path, facts);
                return false;
            }
            if (end > size) {
                *error = "its planes end at byte " + std::to_string(end) + ", past its end (" + bytesOf(size) + ")";
                return false;
            }
        } else {
            const std::uint64_t tablesEnd = kHeaderSize + 8 * rows;
            if (tablesEnd > size) {
                *error = "its run-length tables end at byte " + std::to_string(tablesEnd) + ", past its end (" +
                         bytesOf(size) + ")";
                return false;
            }
            tables_.resize(static_cast<std::size_t>(8 * rows));
            if (!readAt(file_->fd(), kHeaderSize, tables_.data(), tables_.size())) {
                *error = "cannot read its run-length tables";
                return false;
            }
            // The module's limits first, in its words; then the file's end.
            const std::uint64_t capacity = (2 * width + 2) * sample;
            for (std::uint64_t i = 0; i < rows; ++i) {
                const std::uint64_t start = be32(&tables_[4 * i]), length = be32(&tables_[4 * (rows + i)]);
                if (length > capacity || start + length > kLastOffset) {
                    *error = loadRefusal(path, facts);
                    return false;
                }
            }
            for (std::uint64_t i = 0; i < rows; ++i) {
                const std::uint64_t start = be32(&tables_[4 * i]), length = be32(&tables_[4 * (rows + i)]);
                // A row of no bytes lies nowhere: the module reads nothing there.
                if (length > 0 && start + length > size) {
                    *error = "the run-length table puts row " + std::to_string(i % height) + " of channel " +
                             std::to_string(i / height) + " at bytes " + std::to_string(start) + " to " +
                             std::to_string(start + length) + ", past its end (" + bytesOf(size) + ")";
                    return false;
                }
            }
            if (size <= wholeFileBytes_) {
                whole_.resize(static_cast<std::size_t>(size));
                if (!readAt(file_->fd(), 0, whole_.data(), whole_.size())) {
                    *error = "cannot read the file";
                    return false;
                }
            } else {
                compressed_.resize(static_cast<std::size_t>(capacity));
            }
        }
        // Two-byte samples: one channel row shared by every decode, as the
        // module's: 2 x width samples, zeroed, so that a short first row
        // gives zeros. One-byte samples: an area of width bytes for each
        // channel, zeroed alike.
        if (sample == 2)
            channelRow_.assign(static_cast<std::size_t>(2 * width * sample), 0);
        else
            planes_.assign(static_cast<std::size_t>(width * channels), 0);
        // At least a byte, so that a row of nothing is still a row.
        rowBytes_ = static_cast<std::size_t>(width * channels * sample);
        row_.resize(rowBytes_ > 0 ? rowBytes_ : 1);
    } catch (const std::bad_alloc &) {
        *error = "out of memory";
        return false;
    }
    nextRow_ = layout_.height - 1;
    return true;
}

// Reads channel c of row y into `target` (verbatim, or two-byte samples:
// the shared channel row), or decodes it there; one-byte run-length rows
// that give fewer than width samples take the rest from `previous`, the
// area decoded just before, as the module's loader does.
bool SgiReader::fetch(int c, std::uint32_t y, std::uint8_t *target, const std::uint8_t *previous,
                      std::string *error) {
    const std::uint64_t sample = static_cast<std::uint64_t>(layout_.bytesPerSample);
    const std::uint64_t width = static_cast<std::uint32_t>(layout_.width);
    const std::uint64_t height = static_cast<std::uint32_t>(layout_.height);
    if (!layout_.rle) {
        const std::uint64_t at = kHeaderSize + static_cast<std::uint64_t>(c) * planeBytes_ + y * width * sample;
        if (readAt(file_->fd(), at, target, static_cast<std::size_t>(width * sample))) return true;
        *error = "cannot read row " + std::to_string(y) + " of channel " + std::to_string(c);
        return false;
    }
    const std::uint64_t index = static_cast<std::uint64_t>(c) * height + y;
    const std::uint64_t rows = height * static_cast<std::uint64_t>(layout_.channels);
    const std::uint32_t start = be32(&tables_[4 * index]), length = be32(&tables_[4 * (rows + index)]);
    // Every row with bytes has been checked to lie within the file.
    const std::uint8_t *bytes = compressed_.data();
    if (!whole_.empty()) {
        bytes = whole_.data() + (length == 0 ? 0 : start);
    } else if (!readAt(file_->fd(), start, compressed_.data(), length)) {
        *error = "cannot read row " + std::to_string(y) + " of channel " + std::to_string(c);
        return false;
    }
    const sgi::Bytes stored(bytes, length);
    if (sample == 2) {
        sgi::decodeRleRow16(stored, channelRow_);
        return true;
    }
    const std::size_t kept = sgi::decodeRleRowInto(stored, sgi::MutableBytes(target, width), 2 * width);
    if (kept < width) std::memcpy(target + kept, previous + kept, width - kept);
    return true;
}

const std::uint8_t *SgiReader::next(std::string *error) {
    if (nextRow_ < 0) {
        *error = "no rows left";
        return nullptr;
    }
    const std::uint32_t y = static_cast<std::uint32_t>(nextRow_--);
    const std::size_t width = static_cast<std::uint32_t>(layout_.width);
    const std::size_t channels = static_cast<std::size_t>(layout_.channels);
    // Rows of nothing: no channel of them holds a sample to read (every
    // run-length row among them has been checked to lie in the file).
    if (width == 0) return row_.data();
    if (layout_.bytesPerSample == 2) {
        // Each channel read or decoded into the one shared channel row, and
        // put in place.
        const std::uint8_t *from = channelRow_.data();
        for (std::size_t c = 0; c < channels; ++c) {
            if (!fetch(static_cast<int>(c), y, channelRow_.data(), nullptr, error)) return nullptr;
            if (channels == 1) {
                std::memcpy(row_.data(), from, rowBytes_);
                continue;
            }
            std::uint8_t *to = row_.data() + 2 * c;
            for (std::size_t x = 0; x < width; ++x, to += 2 * channels) {
                to[0] = from[2 * x];
                to[1] = from[2 * x + 1];
            }
        }
        return row_.data();
    }
    // One-byte samples: each channel into an area of its own, the areas
    // then interleaved in one pass. The area decoded before channel 0 is
    // the last channel's, of the row before (zeros before the first row).
    for (std::size_t c = 0; c < channels; ++c) {
        std::uint8_t *area = planes_.data() + c * width;
        const std::uint8_t *previous = planes_.data() + (c == 0 ? channels - 1 : c - 1) * width;
        if (!fetch(static_cast<int>(c), y, area, previous, error)) return nullptr;
    }
    const std::uint8_t *p = planes_.data();
    std::uint8_t *to = row_.data();
    if (channels == 2) {
        // The codec's own pairing of two planes (SSE2).
        sgi::pairPlanes(to, p, p + width, static_cast<std::uint32_t>(width));
    } else {
        for (std::size_t c = 0; c < channels; ++c, p += width)
            for (std::size_t x = 0; x < width; ++x) to[x * channels + c] = p[x];
    }
    return row_.data();
}

SampleConversion::SampleConversion(const SgiLayout &from, int toChannels, int toBytes)
    : width_(from.width), channels_(from.channels), bytes_(from.bytesPerSample), toChannels_(toChannels),
      toBytes_(toBytes), changes_(toChannels != from.channels || toBytes != from.bytesPerSample) {
    const std::size_t pixels = static_cast<std::uint32_t>(width_ < 0 ? 0 : width_);
    if (bytes_ == 2 && toBytes_ == 1) eight_.resize(pixels * static_cast<std::size_t>(channels_));
    if (changes_) out_.resize(pixels * static_cast<std::size_t>(toChannels_) * static_cast<std::size_t>(toBytes_));
}

const std::uint8_t *SampleConversion::convert(const std::uint8_t *row) {
    if (!changes_) return row;
    if (!eight_.empty()) {
        for (std::size_t i = 0; i < eight_.size(); ++i)
            eight_[i] = eightBitSample(static_cast<std::uint16_t>(row[2 * i] << 8 | row[2 * i + 1]));
        row = eight_.data();
        if (channels_ == toChannels_) return row;
    }
    std::uint8_t *to = out_.data();
    if (channels_ == 2) {
        // Grey and alpha: grey alone, grey copied into colour, or RGBA.
        for (std::int32_t x = 0; x < width_; ++x, row += 2, to += toChannels_) {
            for (int k = 0; k < toChannels_ && k < 3; ++k) to[k] = row[0];
            if (toChannels_ == 4) to[3] = row[1];
        }
    } else {
        toolkit::convertRow(row, channels_, to, toChannels_, width_);
    }
    return out_.data();
}

} // namespace sgitool
