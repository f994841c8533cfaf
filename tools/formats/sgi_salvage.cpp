/*
 * Delivers the rows of an SGI picture top row first, with zeros standing in for a channel row that
 * cannot be recovered. open() must succeed first: it loads the offset and length tables and sizes
 * the buffers. Each next() then calls fetch() once per channel, which fills the shared
 * channelRow_, and interleaves that into row_. Damage is only counted and the walk goes on, while
 * a failed read ends it. The counting functions run the same walk and drop the pixels.
 */
#include "formats/sgi_salvage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/messages.h"
#include "formats/picture.h"
#include "formats/sgi_rows.h"
#include "rle_decode.h"

namespace sgitool {

namespace {

constexpr std::uint64_t kHeaderBytes = 512;

// The bytes are widened before the shift because a plain uint8_t promotes to signed int, which a
// top byte of 0x80 or more would overflow.
std::uint32_t be32(const std::uint8_t *p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

} // namespace

bool SgiSalvage::open(const std::string &path, const SgiHeaderFacts &facts, std::uint64_t size, std::string *error) {
    facts_ = facts;
    size_ = size;
    const std::uint64_t sample = static_cast<std::uint64_t>(facts.bytesPerSample);
    const std::uint64_t rowBytes = std::uint64_t{facts.width} * facts.channels * sample;
    // The rows go out whole: the picture they make is held to the bound
    // that any picture read is.
    if (!withinReadBound(rowBytes * facts.height, facts.width, facts.height, error)) return false;
    file_ = std::make_unique<InputFile>(path);
    if (file_->openedSize(error) < 0) return false;
    if (facts.storage == 1) {
        const std::uint64_t tableBytes = 8 * std::uint64_t{facts.height} * facts.channels;
        // Clamped to what the file holds after the header: a 600-byte file gives at most 88 table
        // bytes, and fetch() treats entries beyond them as missing rows.
        tables_.assign(static_cast<std::size_t>(std::min(tableBytes, size > kHeaderBytes ? size - kHeaderBytes : 0)),
                       0);
        errno = 0;
        if (!tables_.empty() && !readAt(file_->fd(), kHeaderBytes, tables_.data(), tables_.size())) {
            *error = message::withSystemReason("cannot read the file", errno != 0 ? errno : EIO);
            return false;
        }
    }
    channelRow_.assign(static_cast<std::size_t>(std::uint64_t{facts.width} * sample), 0);
    row_.assign(static_cast<std::size_t>(rowBytes), 0);
    // Signed, so that stepping below file row 0 gives -1, which next() takes as the end. A height
    // of 0 starts there.
    next_ = static_cast<std::int64_t>(facts.height) - 1;
    count_ = SalvageCount{};
    count_.rows = facts.height;
    return true;
}

// False with *failed unset means a damaged row, which next() counts; false with *failed set means
// the read itself failed, and *error says why.
bool SgiSalvage::fetch(std::uint32_t c, std::uint32_t y, std::string *error, bool *failed) {
    const std::uint64_t sample = static_cast<std::uint64_t>(facts_.bytesPerSample);
    // Rows are numbered plane by plane: with height 100, channel 2 of row 5 is entry 205.
    const std::uint64_t index = std::uint64_t{c} * facts_.height + y;
    // Cleared first, since the buffer still holds the previous channel and the early returns below
    // must leave zeros.
    std::fill(channelRow_.begin(), channelRow_.end(), 0);
    const auto readInto = [&](std::uint64_t at, std::uint8_t *to, std::size_t bytes) {
        errno = 0;
        if (bytes == 0 || readAt(file_->fd(), at, to, bytes)) return true;
        *error = message::withSystemReason("cannot read the file", errno != 0 ? errno : EIO);
        *failed = true;
        return false;
    };
    if (facts_.storage == 0) {
        const std::uint64_t at = kHeaderBytes + index * channelRow_.size();
        if (at + channelRow_.size() > size_) return false;
        return readInto(at, channelRow_.data(), channelRow_.size());
    }
    // Both entries of the row, as far as the tables are in the file.
    const std::uint64_t entries = std::uint64_t{facts_.height} * facts_.channels;
    // Lengths follow all the starts, so a length entry within the table implies its start entry is
    // too. With 6 entries, index 4 needs 4 * 10 + 4 = 44 bytes.
    if (4 * (entries + index) + 4 > tables_.size()) return false;
    const std::uint64_t start = be32(tables_.data() + 4 * index), length = be32(tables_.data() + 4 * (entries + index));
    // The sum is 64-bit and cannot wrap; passing this also bounds the resize below by the file's
    // size.
    if (start < kHeaderBytes + 8 * entries || start + length > size_) return false;
    stored_.resize(static_cast<std::size_t>(length));
    if (!readInto(start, stored_.data(), stored_.size())) return false;
    RowLimits limits;
    limits.width = facts_.width;
    limits.element = static_cast<int>(sample);
    // Sound where every reader gives the width of samples: no more, no
    // fewer, before a packet of count 0.
    if (walkRow(stored_, limits).leading != facts_.width) return false;
    if (sample == 2) sgi::decodeRleRow16(stored_, channelRow_);
    else sgi::decodeRleRow(stored_, channelRow_);
    return true;
}

const std::uint8_t *SgiSalvage::next(std::string *error) {
    if (next_ < 0) {
        *error = "no more rows";
        return nullptr;
    }
    const std::uint32_t y = static_cast<std::uint32_t>(next_--);
    const std::size_t sample = static_cast<std::size_t>(facts_.bytesPerSample), channels = facts_.channels;
    bool damaged = false;
    for (std::uint32_t c = 0; c < facts_.channels; ++c) {
        bool failed = false;
        if (!fetch(c, y, error, &failed)) {
            if (failed) return nullptr;
            // A picture row counts once however many of its channels are damaged. Rows come from
            // the top, so if file rows 7 and 2 are damaged, firstRow is 7.
            if (!damaged) {
                damaged = true;
                if (count_.missing == 0) {
                    count_.firstRow = y;
                    count_.firstChannel = c;
                }
                ++count_.missing;
            }
        }
        // Channel c of pixel x goes to sample x x channels + c.
        const std::uint8_t *from = channelRow_.data();
        // With two-byte samples and 3 channels, channel 1 lands at bytes 2, 8, 14 and so on.
        std::uint8_t *to = row_.data() + c * sample;
        for (std::uint32_t x = 0; x < facts_.width; ++x, from += sample, to += channels * sample)
            std::memcpy(to, from, sample);
    }
    return row_.data();
}

bool countSalvage(const std::string &path, const SgiHeaderFacts &facts, std::uint64_t size, SalvageCount *count,
                  std::string *error) {
    SgiSalvage salvage;
    if (!salvage.open(path, facts, size, error)) return false;
    for (std::uint32_t y = 0; y < facts.height; ++y)
        if (salvage.next(error) == nullptr) return false;
    *count = salvage.count();
    return true;
}

SalvageCount salvageCount(const std::string &path, const SgiHeaderFacts &facts, std::uint64_t size) {
    SalvageCount count;
    std::string error;
    // The reason is dropped; a failure shows as a count whose rows is 0.
    if (!countSalvage(path, facts, size, &count, &error)) count = SalvageCount{};
    return count;
}

} // namespace sgitool
