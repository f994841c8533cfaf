#include "formats/sgi_terminate.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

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

namespace {

// A hash of a row's bytes, to find rows that may be equal; equal rows are
// then told by their bytes. Four lanes of 32 bits, so that the 32-bit build
// needs no 64-bit multiply.
std::uint32_t rowHash(const std::uint8_t *p, std::size_t n) {
    std::uint32_t a = 0x243F6A88u ^ static_cast<std::uint32_t>(n), b = 0x85A308D3u, c = 0x13198A2Eu,
                  d = 0x03707344u;
    const auto mix = [](std::uint32_t h, std::uint32_t w, std::uint32_t k) {
        h = (h ^ w) * k;
        return h << 13 | h >> 19;
    };
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        std::uint32_t w[4];
        std::memcpy(w, p + i, sizeof w);
        a = mix(a, w[0], 0x9E3779B1u);
        b = mix(b, w[1], 0x85EBCA77u);
        c = mix(c, w[2], 0xC2B2AE3Du);
        d = mix(d, w[3], 0x27D4EB2Fu);
    }
    std::uint32_t h = a ^ (b << 7 | b >> 25) ^ (c << 14 | c >> 18) ^ (d << 21 | d >> 11);
    for (; i < n; ++i) h = (h ^ p[i]) * 0x01000193u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ h >> 12;
}

// A first look at a row: its first and last 32 bytes, which tell most
// rows that differ apart at little cost (a photograph's rows all do).
std::uint32_t edgesHash(const std::uint8_t *p, std::size_t n) {
    constexpr std::size_t kEdge = 32;
    if (n <= 2 * kEdge) return rowHash(p, n);
    return rowHash(p, kEdge) ^ (rowHash(p + n - kEdge, kEdge) * 0x9E3779B1u);
}

// Stores each set of identical terminated rows once. The rows of `layout`
// (file order, one after another from `rowsFrom`, row j with the hash of
// its edges edges[j]) that equal an earlier row byte for byte are dropped,
// the rows after them move forward over the room they took, from the first
// to the last, a window at a time (a move forward never covers bytes not
// yet read), and every entry names the row kept. Only rows whose length
// and edges another row shares are read again, to be hashed whole and then
// compared. *size becomes the end of the last row kept. Holds the tables,
// a window and two rows to compare.
bool shareIdenticalRows(int fd, std::uint64_t rowsFrom, const std::vector<std::uint32_t> &edges,
                        TerminatedLayout &layout, std::uint64_t *size, std::string *error) {
    const auto failed = [&](const char *what) {
        *error = message::withSystemReason(what, errno != 0 ? errno : EIO);
        return false;
    };
    const std::vector<std::uint32_t> &rows = layout.rows;
    const std::size_t n = rows.size();
    const auto startOf = [&](std::size_t j) { return std::uint64_t{layout.starts[rows[j]]}; };
    const auto lengthOf = [&](std::size_t j) { return layout.lengths[rows[j]]; };
    const auto readRow = [&](std::size_t j, std::vector<std::uint8_t> &to) {
        to.resize(lengthOf(j));
        errno = 0;
        return readAt(fd, startOf(j), to.data(), to.size()) || failed("cannot read the module's file again");
    };
    constexpr std::uint32_t kNone = 0xFFFFFFFF;
    // Rows whose length and edges are another's: -1 for none, else the
    // first of them.
    std::vector<std::uint32_t> alike(n, kNone);
    {
        std::unordered_map<std::uint64_t, std::uint32_t> firstWith;
        for (std::size_t j = 0; j < n; ++j) {
            const auto [it, isNew] =
                firstWith.try_emplace(std::uint64_t{lengthOf(j)} << 32 | edges[j], static_cast<std::uint32_t>(j));
            if (!isNew) alike[j] = alike[it->second] = it->second;
        }
    }
    // same[j]: the first row whose bytes row j's are (j for a row kept);
    // rows kept with one length and whole hash are chained through
    // nextKept.
    std::vector<std::uint32_t> same(n), nextKept(n, kNone);
    std::unordered_map<std::uint64_t, std::uint32_t> firstKept;
    std::vector<std::uint8_t> a, b;
    std::size_t firstDropped = n;
    for (std::size_t j = 0; j < n; ++j) {
        same[j] = static_cast<std::uint32_t>(j);
        if (alike[j] == kNone) continue;
        if (!readRow(j, b)) return false;
        const std::uint64_t key = std::uint64_t{lengthOf(j)} << 32 | rowHash(b.data(), b.size());
        const auto [it, isNew] = firstKept.try_emplace(key, static_cast<std::uint32_t>(j));
        if (isNew) continue;
        std::uint32_t c = it->second, last = c;
        for (; c != kNone; last = c, c = nextKept[c]) {
            if (!readRow(c, a)) return false;
            if (a == b) break;
        }
        if (c == kNone) {
            nextKept[last] = static_cast<std::uint32_t>(j);
            continue;
        }
        same[j] = c;
        firstDropped = std::min(firstDropped, j);
    }
    if (firstDropped == n) return true;

    std::vector<std::uint64_t> newStart(n);
    std::uint64_t at = rowsFrom;
    for (std::size_t j = 0; j < n; ++j)
        if (same[j] == j) {
            newStart[j] = at;
            at += lengthOf(j);
        }
    std::vector<std::uint8_t> in, out;
    for (std::size_t j = firstDropped; j < n;) {
        const std::uint64_t from = startOf(j);
        std::size_t last = j + 1;
        while (last < n && startOf(last) + lengthOf(last) - from <= kTerminateWindow) ++last;
        in.resize(static_cast<std::size_t>(startOf(last - 1) + lengthOf(last - 1) - from));
        errno = 0;
        if (!readAt(fd, from, in.data(), in.size())) return failed("cannot read the module's file again");
        out.clear();
        std::uint64_t outFrom = 0;
        for (std::size_t k = j; k < last; ++k) {
            if (same[k] != k) continue;
            if (out.empty()) outFrom = newStart[k];
            const std::uint8_t *row = in.data() + (startOf(k) - from);
            out.insert(out.end(), row, row + lengthOf(k));
        }
        if (!out.empty() && !writeAt(fd, outFrom, out.data(), out.size())) return failed(message::kCannotWrite);
        j = last;
    }
    // Each entry names its row by the row's start, and the rows' starts
    // rise in file order.
    std::vector<std::uint64_t> oldStarts(n);
    for (std::size_t j = 0; j < n; ++j) oldStarts[j] = startOf(j);
    std::vector<std::uint32_t> kept;
    for (std::size_t j = 0; j < n; ++j)
        if (same[j] == j) kept.push_back(rows[j]);
    for (std::size_t i = 0; i < layout.starts.size(); ++i) {
        const std::size_t j = static_cast<std::size_t>(
            std::lower_bound(oldStarts.begin(), oldStarts.end(), layout.starts[i]) - oldStarts.begin());
        layout.starts[i] = static_cast<std::uint32_t>(newStart[same[j]]);
    }
    layout.rows = std::move(kept);
    *size = at;
    return true;
}

} // namespace

bool terminateInPlace(const std::string &path, IdenticalRows identical, std::string *error) {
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
    const std::uint64_t rowsFrom = kHeaderSize + 2 * tableBytes;
    std::vector<std::uint8_t> tables(2 * tableBytes);
    if (!readBack(kHeaderSize, tables.data(), tables.size())) return false;
    std::vector<std::uint32_t> starts(entries), lengths(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        starts[i] = be32(tables.data() + 4 * i);
        lengths[i] = be32(tables.data() + tableBytes + 4 * i);
    }
    TerminatedLayout layout;
    if (!terminatedLayout(starts, lengths, rowsFrom, element, &layout, error)) return false;
    // Every row moves back by the terminators before it, so the rows are
    // moved from the last to the first, a window of them at a time: what a
    // window's new place covers has been read already. That holds for rows
    // that follow the tables in order without gaps or overlaps, as the
    // module writes them.
    const std::vector<std::uint32_t> &rows = layout.rows;
    std::uint64_t end = rowsFrom;
    for (const std::uint32_t r : rows) {
        if (starts[r] != end) {
            *error = "the module's file does not hold its rows one after another";
            return false;
        }
        end += lengths[r];
    }
    const bool share = identical == IdenticalRows::StoredOnce;
    std::vector<std::uint32_t> edges(share ? rows.size() : 0);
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
            const std::uint8_t *row = in.data() + (starts[r] - oldFrom);
            if (share) edges[j] = edgesHash(row, lengths[r]);
            if (lengths[r] != 0) std::memcpy(out.data() + (layout.starts[r] - newFrom), row, lengths[r]);
        }
        if (!writeAt(fd, newFrom, out.data(), out.size())) return failed(message::kCannotWrite);
        k = first;
    }
    std::uint64_t size = end + rows.size() * element;
    if (share && !shareIdenticalRows(fd, rowsFrom, edges, layout, &size, error)) return false;
    for (std::size_t i = 0; i < entries; ++i) {
        putBe32(tables.data() + 4 * i, layout.starts[i]);
        putBe32(tables.data() + tableBytes + 4 * i, layout.lengths[i]);
    }
    if (!tables.empty() && !writeAt(fd, kHeaderSize, tables.data(), tables.size()))
        return failed(message::kCannotWrite);
    if (size < end + rows.size() * element && !cutAt(fd, size)) return failed(message::kCannotWrite);
    return true;
}

} // namespace sgitool
