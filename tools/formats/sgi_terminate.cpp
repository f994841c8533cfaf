#include "formats/sgi_terminate.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/messages.h"
#include "files/input_file.h"

namespace sgitool {

namespace {

constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kWindow = kTerminateWindow;

std::uint32_t be16(const std::uint8_t *p) { return std::uint32_t{p[0]} << 8 | p[1]; }
std::uint32_t be32(const std::uint8_t *p) { return be16(p) << 16 | be16(p + 2); }
void putBe32(std::uint8_t *p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// A file read forward through a window: the rows come in file order, so
// each window is read once.
class Window {
public:
    Window(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    // The `count` bytes at `offset`, or null when the file does not hold
    // them.
    const std::uint8_t *at(std::uint64_t offset, std::size_t count) {
        static const std::uint8_t kNothing = 0;
        if (count == 0) return offset <= size_ ? &kNothing : nullptr;
        if (offset > size_ || count > size_ - offset) return nullptr;
        if (offset >= from_ && offset + count <= from_ + held_) return data_.get() + (offset - from_);
        const std::size_t want = std::max<std::size_t>(
            count, static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size_ - offset)));
        if (want > capacity_) {
            data_.reset(new std::uint8_t[want]);
            capacity_ = want;
        }
        held_ = 0;
        if (!readAt(fd_, offset, data_.get(), want)) return nullptr;
        from_ = offset;
        held_ = want;
        return data_.get();
    }

private:
    int fd_;
    std::uint64_t size_;
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t capacity_ = 0, held_ = 0;
    std::uint64_t from_ = 0;
};

} // namespace

bool terminatedLayout(std::span<const std::uint32_t> starts, std::span<const std::uint32_t> lengths,
                      std::uint64_t rowsFrom, unsigned element, TerminatedLayout *layout, std::string *error) {
    const std::size_t entries = starts.size();
    layout->starts.assign(entries, 0);
    layout->lengths.assign(entries, 0);
    layout->rows.clear();
    std::vector<std::uint32_t> order(entries);
    for (std::size_t i = 0; i < entries; ++i) order[i] = static_cast<std::uint32_t>(i);
    // By start, then length; the index keeps the sort stable.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (starts[a] != starts[b]) return starts[a] < starts[b];
        if (lengths[a] != lengths[b]) return lengths[a] < lengths[b];
        return a < b;
    });
    std::uint64_t at = rowsFrom;
    for (std::size_t k = 0; k < entries; ++k) {
        const std::uint32_t i = order[k];
        if (k > 0) {
            const std::uint32_t prev = order[k - 1];
            if (starts[prev] == starts[i] && lengths[prev] == lengths[i]) {
                layout->starts[i] = layout->starts[prev];
                layout->lengths[i] = layout->lengths[prev];
                continue;
            }
        }
        const std::uint64_t length = std::uint64_t{lengths[i]} + element;
        if (at + length > kMaxInputBytes) {
            *error = "with a terminating zero on every row the file would pass the 2 GiB its offsets reach "
                     "(--exact writes the module's file)";
            return false;
        }
        layout->starts[i] = static_cast<std::uint32_t>(at);
        layout->lengths[i] = static_cast<std::uint32_t>(length);
        layout->rows.push_back(i);
        at += length;
    }
    return true;
}

bool writeTerminated(const std::string &path, OutputFile &out, std::string *error) {
    InputFile file(path);
    const long long size = file.openedSize(error);
    if (size < 0) return false;
    const std::uint64_t fileSize = static_cast<std::uint64_t>(size);
    const auto unreadable = [&] {
        *error = "cannot read the module's file again: " + message::withSystemReason(message::kCannotOpen);
        return false;
    };
    Window window(file.fd(), fileSize);
    const std::uint8_t *header = window.at(0, kHeaderSize);
    if (header == nullptr) return unreadable();
    std::uint8_t head[kHeaderSize];
    std::memcpy(head, header, kHeaderSize);
    if (head[2] != 1) {
        // Verbatim planes: as they are.
        for (std::uint64_t at = 0; at < fileSize; at += kWindow) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, fileSize - at));
            const std::uint8_t *bytes = window.at(at, count);
            if (bytes == nullptr) return unreadable();
            if (!out.write(bytes, count)) return false;
        }
        return true;
    }
    const unsigned element = head[3] == 2 ? 2 : 1;
    const std::size_t entries = static_cast<std::size_t>(be16(head + 8)) * be16(head + 10);
    const std::size_t tableBytes = 4 * entries;
    std::vector<std::uint32_t> starts(entries), lengths(entries);
    {
        std::vector<std::uint8_t> tables(2 * tableBytes);
        if (!tables.empty() && !readAt(file.fd(), kHeaderSize, tables.data(), tables.size())) return unreadable();
        for (std::size_t i = 0; i < entries; ++i) {
            starts[i] = be32(tables.data() + 4 * i);
            lengths[i] = be32(tables.data() + tableBytes + 4 * i);
        }
    }
    TerminatedLayout layout;
    if (!terminatedLayout(starts, lengths, kHeaderSize + 2 * tableBytes, element, &layout, error)) return false;

    if (!out.write(head, kHeaderSize)) return false;
    std::vector<std::uint8_t> table(tableBytes);
    for (const std::vector<std::uint32_t> *values : {&layout.starts, &layout.lengths}) {
        for (std::size_t i = 0; i < entries; ++i) putBe32(table.data() + 4 * i, (*values)[i]);
        if (!table.empty() && !out.write(table.data(), table.size())) return false;
    }
    static const std::uint8_t kTerminator[2] = {0, 0};
    for (const std::uint32_t i : layout.rows) {
        const std::uint8_t *row = window.at(starts[i], lengths[i]);
        if (row == nullptr) {
            *error = "the module's file ends within row " + std::to_string(i);
            return false;
        }
        if ((lengths[i] != 0 && !out.write(row, lengths[i])) || !out.write(kTerminator, element)) return false;
    }
    return true;
}

} // namespace sgitool
