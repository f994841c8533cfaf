#include "formats/sgi_terminate.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/messages.h"
#include "files/descriptors.h"
#include "files/input_file.h"

namespace sgitool {

namespace {

constexpr std::size_t kHeaderSize = 512;
// The most bytes of rows moved at once (or one row, when a row is longer).
constexpr std::size_t kTerminateWindow = std::size_t{1} << 16;

std::uint32_t be16(const std::uint8_t *p) { return std::uint32_t{p[0]} << 8 | p[1]; }
std::uint32_t be32(const std::uint8_t *p) { return be16(p) << 16 | be16(p + 2); }
void putBe32(std::uint8_t *p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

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

bool terminateInPlace(const std::string &path, std::string *error) {
    // A read that finds the file short leaves no reason of the system's.
    const auto failed = [&](const char *what) {
        *error = message::withSystemReason(what, errno != 0 ? errno : EIO);
        return false;
    };
    std::uint8_t head[kHeaderSize];
    const int fd = openForUpdate(path);
    if (fd < 0) return failed(message::kCannotOpen);
    struct Closer {
        int fd;
        ~Closer() { closeDescriptor(fd); }
    } closer{fd};
    // Reads `size` bytes at `offset` of the module's file, or says why not.
    const auto readBack = [&](std::uint64_t offset, std::uint8_t *to, std::size_t size) {
        return size == 0 || readAt(fd, offset, to, size) || failed("cannot read the module's file again");
    };
    errno = 0;
    if (!readBack(0, head, kHeaderSize)) return false;
    if (head[2] != 1) return true; // verbatim planes: as they are
    const unsigned element = head[3] == 2 ? 2 : 1;
    const std::size_t entries = static_cast<std::size_t>(be16(head + 8)) * be16(head + 10);
    const std::size_t tableBytes = 4 * entries;
    std::vector<std::uint8_t> tables(2 * tableBytes);
    if (!readBack(kHeaderSize, tables.data(), tables.size())) return false;
    std::vector<std::uint32_t> starts(entries), lengths(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        starts[i] = be32(tables.data() + 4 * i);
        lengths[i] = be32(tables.data() + tableBytes + 4 * i);
    }
    TerminatedLayout layout;
    if (!terminatedLayout(starts, lengths, kHeaderSize + tables.size(), element, &layout, error)) return false;
    // Every row moves back by the terminators before it, so the rows are
    // moved from the last to the first, a window of them at a time: what a
    // window's new place covers has been read already. That holds for rows
    // that follow the tables in order without gaps or overlaps, as the
    // module writes them.
    const std::vector<std::uint32_t> &rows = layout.rows;
    std::uint64_t end = kHeaderSize + tables.size();
    for (const std::uint32_t r : rows) {
        if (starts[r] != end) {
            *error = "the module's file does not hold its rows one after another";
            return false;
        }
        end += lengths[r];
    }
    std::vector<std::uint8_t> in, out;
    for (std::size_t k = rows.size(); k > 0;) {
        const std::uint64_t oldEnd = std::uint64_t{starts[rows[k - 1]]} + lengths[rows[k - 1]];
        std::size_t first = k - 1;
        while (first > 0 && oldEnd - starts[rows[first - 1]] <= kTerminateWindow) --first;
        const std::uint64_t oldFrom = starts[rows[first]], newFrom = layout.starts[rows[first]];
        in.resize(static_cast<std::size_t>(oldEnd - oldFrom));
        out.assign(static_cast<std::size_t>(oldEnd - oldFrom) + (k - first) * element, 0);
        if (!readBack(oldFrom, in.data(), in.size())) return false;
        for (std::size_t j = first; j < k; ++j) {
            const std::uint32_t r = rows[j];
            if (lengths[r] != 0)
                std::memcpy(out.data() + (layout.starts[r] - newFrom), in.data() + (starts[r] - oldFrom), lengths[r]);
        }
        if (!writeAt(fd, newFrom, out.data(), out.size())) return failed(message::kCannotWrite);
        k = first;
    }
    for (std::size_t i = 0; i < entries; ++i) {
        putBe32(tables.data() + 4 * i, layout.starts[i]);
        putBe32(tables.data() + tableBytes + 4 * i, layout.lengths[i]);
    }
    if (!tables.empty() && !writeAt(fd, kHeaderSize, tables.data(), tables.size()))
        return failed(message::kCannotWrite);
    return true;
}

} // namespace sgitool
