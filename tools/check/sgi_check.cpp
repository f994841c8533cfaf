/*
 * Checks one image file from a byte source and gathers what is wrong or unusual as findings. The
 * header is judged first, and its storage kind then picks one of two paths: verbatim planes, whose
 * size follows from the header, or run-length rows, reached through two tables of starts and
 * lengths. The run-length path visits rows in file order, which lets a single pass find shared,
 * overlapping and unused bytes while most reads come from one window. Both paths share the finding
 * list, the window and the sample limits that the header step fills, so that step must succeed
 * before either runs. Per-place findings are added along the way, and summary texts are set once
 * the counts are final.
 */
#include "check/sgi_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <numeric>

#include "check/check_findings.h"
#include "check/check_rows.h"
#include "common/messages.h"
#include "formats/sgi_rows.h"

namespace sgitool {

namespace {

constexpr std::uint64_t kHeaderSize = 512;
// The last offset the module's seek reaches: it takes a signed 32-bit one.
constexpr std::uint64_t kMaxModuleOffset = 0x7FFFFFFF;

// The first byte is widened to 32 bits before the shift, so be32 can move a whole 16-bit half up
// without touching a sign bit.
std::uint32_t be16(const std::uint8_t *p) { return std::uint32_t{p[0]} << 8 | p[1]; }
std::uint32_t be32(const std::uint8_t *p) { return be16(p) << 16 | be16(p + 2); }

// "0x100", or with `digits` at least that many: "0x07".
std::string hex(std::uint64_t value, int digits = 1) {
    // Room for "0x", the 16 digits of the largest 64-bit value and the NUL, which make 19
    // characters.
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

std::string plural(std::uint64_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Maps the header check's text code to the enum, so that its faults land in the same list as the
// findings made here.
CheckCode codeNamed(const std::string &name) {
    for (const CodeInfo &info : checkCodes())
        if (name == info.name) return info.code;
    return CheckCode::Module; // every name sgiHeaderFaults gives is in the table
}

// The file's bytes through one window: rows read in file order come from
// one read a window's worth.
class Window {
public:
    // Keeps a reference only, so the source must outlive the window.
    explicit Window(ByteSource &source) : source_(source) {}
    // The `count` bytes at `offset` (count <= kReadWindow, all within the
    // file); false when the source cannot read them.
    bool view(std::uint64_t offset, std::size_t count, std::span<const std::uint8_t> *bytes) {
        // An empty request succeeds before the offset is looked at. Rows of length 0 rely on this,
        // since their start may lie anywhere, even past the end of the file.
        if (count == 0) {
            *bytes = {};
            return true;
        }
        // Reads again unless the whole request lies in the bytes held. A refill starts at the
        // requested offset and overwrites the buffer, so a span from an earlier call must not be
        // used after the next one. Before the first read nothing is held, so any request that is
        // not empty reads.
        if (offset < base_ || offset + count > base_ + filled_) {
            // No larger than the file, and never cleared: a small file's
            // check touches no more memory than it reads.
            const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(kReadWindow, source_.size()));
            if (!buffer_) buffer_.reset(new std::uint8_t[room]);
            // Near the end of the file less than a full window is left. The subtraction needs an
            // offset within the file; one past the end would wrap to a huge number.
            filled_ = static_cast<std::size_t>(std::min<std::uint64_t>(room, source_.size() - offset));
            base_ = offset;
            if (!source_.read(offset, buffer_.get(), filled_)) {
                // After a failed read the buffer's content is unknown. Holding 0 bytes makes the
                // next request read again instead of serving it.
                filled_ = 0;
                return false;
            }
        }
        *bytes = std::span<const std::uint8_t>(buffer_.get() + (offset - base_), count);
        return true;
    }

private:
    ByteSource &source_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::uint64_t base_ = 0;
    std::size_t filled_ = 0;
};

class Checker {
public:
    Checker(ByteSource &source, SgiCheck &check) : source_(source), check_(check), window_(source) {}

    // Findings are taken at the end on every path, so a check that stops early still reports what
    // it had found. The range summary waits until all rows are done, because it needs the total of
    // samples and the first place.
    void run() {
        check_.size = source_.size();
        check_.opened = true;
        if (header()) {
            if (check_.facts.storage == 0) verbatim();
            else runLength();
            if (const std::uint64_t n = found_.count(CheckCode::PixelRange)) {
                const Place &first = found_.firstPlace(CheckCode::PixelRange);
                found_.setText(CheckCode::PixelRange,
                               plural(n, "sample", "samples") + " outside the header's range " +
                                   std::to_string(limits_.low) + " to " + std::to_string(limits_.high) +
                                   ", the first in " + rowName(first.row, first.channel));
            }
        }
        check_.findings = found_.take();
    }

private:
    bool header();
    void verbatim();
    void runLength();
    bool walkStored(std::uint64_t start, std::uint64_t length, RowFacts *facts);
    // Adds the source's own reason for the failed read. Callers return right after it, which
    // leaves the rest of the file unjudged.
    void unreadable() {
        found_.add(CheckCode::Unreadable, [&] { return Place{-1, -1, -1, source_.failure()}; }, true);
    }
    Place at(std::int64_t row, std::int64_t channel, std::uint64_t offset, std::string what) const {
        return Place{row, channel, static_cast<std::int64_t>(offset), std::move(what)};
    }

    ByteSource &source_;
    SgiCheck &check_;
    FindingList found_;
    Window window_;
    RowLimits limits_;
    std::uint64_t width_ = 0, height_ = 0, channels_ = 0, sample_ = 1;
};

// Reads and judges the header and fills the sizes and limits the row checks use. False means that
// the rest cannot be read: the read failed, or a fault left the storage kind or sample size
// unknown. Other faults are recorded and the check goes on.
bool Checker::header() {
    // Zeroed, so that a file shorter than the header leaves defined bytes behind the ones read;
    // the count passed on tells the two apart.
    std::uint8_t h[kHeaderSize] = {};
    const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(kHeaderSize, check_.size));
    if (!source_.read(0, h, got)) {
        unreadable();
        return false;
    }
    SgiHeaderFacts &facts = check_.facts;
    bool readable = true;
    for (const HeaderFault &fault : sgiHeaderFaults(h, got, static_cast<long long>(check_.size), &facts)) {
        const CheckCode code = codeNamed(fault.code);
        found_.add(code, [&] { return Place{-1, -1, fault.offset, fault.reason}; }, true);
        // The loop does not stop at such a fault, so the remaining header faults are still
        // recorded.
        readable = readable && code != CheckCode::NotSgi && code != CheckCode::HeaderCut &&
                   code != CheckCode::BadStorage && code != CheckCode::BadBpc;
    }
    // Without a storage kind and a sample size there is nothing to read the
    // rest of the file by.
    if (!readable) return false;
    check_.described = true;
    width_ = facts.width;
    height_ = facts.height;
    channels_ = facts.channels;
    sample_ = static_cast<std::uint64_t>(facts.bytesPerSample);

    // A size of 0 does not end the check. Both row paths therefore have to cope with 0 rows or 0
    // bytes a row, and must not divide by the height before they know that there is a row.
    if (width_ == 0 || height_ == 0)
        found_.add(CheckCode::ZeroSize, [&] {
            return Place{-1, -1, width_ == 0 ? 6 : 8, message::noPixels(width_, height_)};
        });
    if (channels_ == 0) {
        found_.add(CheckCode::ZeroSize, [&] { return Place{-1, -1, 10, "0 channels: there is no picture"}; }, true);
    } else if (channels_ != 1 && channels_ != 3 && channels_ != 4) {
        found_.add(CheckCode::Channels, [&] {
            return Place{-1, -1, 10,
                         channels_ == 2 ? "2 channels (grey and alpha): the module loads 1, 3 or 4"
                                        : std::to_string(channels_) + " channels: the module loads 1, 3 or 4"};
        }, true);
    }
    if (sample_ == 2)
        found_.add(CheckCode::TwoByteSamples,
                   [&] { return Place{-1, -1, 3, "2 bytes a sample: the module and several readers keep 8 bits of each"}; });
    const int dimension = facts.dimension;
    // A dimension field smaller than the picture needs. With dimension 2 and 3 channels the text
    // reads "dimension 2 (one channel) with 3 channels"; dimension 1 with 64 rows of one channel
    // is reported for its rows.
    if ((dimension == 1 && (height_ > 1 || channels_ > 1)) || (dimension == 2 && channels_ > 1))
        found_.add(CheckCode::Dimension, [&] {
            return Place{-1, -1, 4,
                         "dimension " + std::to_string(dimension) +
                             (dimension == 1 ? " (one row of one channel) with " + plural(height_, "row", "rows") + " and "
                                             : " (one channel) with ") +
                             plural(channels_, "channel", "channels") + ": readers that go by it read less"};
        });
    // The whole field is read big-endian, while the test looks at its last byte as well. A value
    // of 2 is named "screen"; 0x100 has a last byte of 0 and so passes the test, but is above 3
    // and is shown in hex. The first branch alone indexes the kinds, so the index stays within 0
    // to 3.
    const std::uint32_t colormap = be32(h + 104);
    if (colormap != 0 && h[107] <= 3)
        found_.add(CheckCode::Colormap, [&] {
            static const char *const kinds[] = {"", "dithered", "screen", "a colour map, not a picture"};
            return Place{-1, -1, 104,
                         colormap <= 3 ? "colour map kind " + std::to_string(colormap) + " (" + kinds[colormap] +
                                             "): the pixels are not plain colour"
                                       : "colour map field " + hex(colormap) +
                                             " (the format has 0 to 3; the module looks at its last byte only)"};
        });
    // The name: 80 bytes from offset 24, text up to a NUL.
    const std::uint8_t *name = h + 24;
    const void *nul = std::memchr(name, 0, 80);
    // Only the text before the NUL is tested, so whatever follows it in the field is ignored.
    // Without a NUL all 80 bytes count as text, and an unprintable byte is then reported in place
    // of the missing NUL. A byte 0x07 at index 3 gives offset 27 and "0x07".
    const std::size_t textEnd = nul ? static_cast<const std::uint8_t *>(nul) - name : 80;
    const std::uint8_t *odd = std::find_if(name, name + textEnd, [](std::uint8_t b) { return b < 0x20 || b > 0x7E; });
    if (odd != name + textEnd)
        found_.add(CheckCode::Name, [&] {
            return Place{-1, -1, 24 + (odd - name),
                         "the name field holds the byte " + hex(*odd, 2) + ", which is not printable text"};
        });
    else if (!nul)
        found_.add(CheckCode::Name, [&] { return Place{-1, -1, 24, "the name field has no terminating NUL"}; });

    // The smallest and largest sample values come from offsets 12 and 16 of the header. Both row
    // paths judge samples by them.
    limits_ = RowLimits{width_, static_cast<int>(sample_), be32(h + 12), be32(h + 16)};
    return true;
}

// Checks planes stored as they are: rows follow each other without padding, all rows of channel 0
// first, then those of the next channel. The size alone shows what is missing or left over, and
// pixels are read only if the header's range could exclude some.
void Checker::verbatim() {
    const std::uint64_t rowBytes = width_ * sample_, rows = height_ * channels_;
    const std::uint64_t needed = kHeaderSize + rows * rowBytes, size = check_.size;
    std::uint64_t whole = rows;
    if (size < needed) {
        // Counts the rows held complete. Width 4, height 3 and 3 channels of 1 byte need 512 + 36
        // = 548 bytes; a file of 530 holds 18 / 4 = 4 whole rows, so the first bad one is index 4,
        // row 1 of channel 1, at offset 528, and 5 of 9 rows are missing or cut. With a full
        // header, a file that is too short implies at least one row, so the height is not 0 here.
        whole = rowBytes == 0 ? rows : (size - kHeaderSize) / rowBytes;
        const std::int64_t c = static_cast<std::int64_t>(whole / height_), y = static_cast<std::int64_t>(whole % height_);
        found_.add(CheckCode::PlaneCut, [&] { return at(y, c, kHeaderSize + whole * rowBytes, "is cut or missing"); },
                   true);
        found_.setText(CheckCode::PlaneCut, "the file ends " + plural(needed - size, "byte", "bytes") +
                                                " before the end of its last plane: " + std::to_string(rows - whole) +
                                                " of " + plural(rows, "row is", "rows are") +
                                                " missing or cut, from " + rowName(y, c) + " on");
    } else if (size > needed) {
        found_.add(CheckCode::TrailingBytes,
                   [&] { return Place{-1, -1, static_cast<std::int64_t>(needed), "after the last plane"}; });
        found_.setText(CheckCode::TrailingBytes, plural(size - needed, "byte", "bytes") + " after the last plane");
    }
    // Noted only if the planes are all there; a shorter file already has its finding for the
    // missing rows.
    if (needed > kMaxModuleOffset && size >= needed)
        check_.moduleLimit = "the planes end at byte " + std::to_string(needed) +
                             ", past the 2 GiB that the module's seek reaches";

    // The samples themselves matter only for a range narrower than theirs.
    if (limits_.low == 0 && limits_.high >= (sample_ == 2 ? 0xFFFFu : 0xFFu)) return;
    // Only whole rows are visited, so each view stays within the file, and rows of 0 bytes skip
    // the loop.
    for (std::uint64_t k = 0; k < whole && rowBytes > 0; ++k) {
        std::span<const std::uint8_t> row;
        const std::uint64_t offset = kHeaderSize + k * rowBytes;
        if (!window_.view(offset, static_cast<std::size_t>(rowBytes), &row)) return unreadable();
        std::uint64_t outside = 0, firstX = 0;
        std::uint32_t firstValue = 0;
        for (std::uint64_t x = 0; x < width_; ++x) {
            const std::uint32_t v = sample_ == 2 ? be16(row.data() + 2 * x) : row[x];
            if (v >= limits_.low && v <= limits_.high) continue;
            // The counter is tested before it grows, so position and value are kept for the first
            // sample outside only.
            if (outside++ == 0) {
                firstX = x;
                firstValue = v;
            }
        }
        if (outside == 0) continue;
        const std::int64_t c = static_cast<std::int64_t>(k / height_), y = static_cast<std::int64_t>(k % height_);
        // One place for each row, weighted with its number of samples, to match the count of the
        // run-length path.
        found_.add(CheckCode::PixelRange, [&] {
            return at(y, c, offset + firstX * sample_,
                      "holds " + plural(outside, "sample", "samples") + " outside the range, the first " +
                          std::to_string(firstValue) + " at x " + std::to_string(firstX));
        }, false, outside);
    }
}

// Feeds one stored row to the row walk in pieces of at most a window and returns its facts; false
// when the source cannot be read, with the facts left as they were. The caller must have made sure
// that the row ends within the file.
bool Checker::walkStored(std::uint64_t start, std::uint64_t length, RowFacts *facts) {
    RowWalk walk(limits_);
    for (std::uint64_t at = start, left = length;;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kReadWindow));
        std::span<const std::uint8_t> piece;
        if (!window_.view(at, want, &piece)) return false;
        // A row of length 0 is its own last piece: the walk gets an empty span once and still
        // yields facts.
        const bool last = want == left;
        const std::size_t used = walk.take(piece, last);
        if (last) break;
        // Moves on by what the walk used, not by what it was shown, so bytes it left are shown
        // again at the head of the next piece. The loop ends only if the walk uses at least one
        // byte of every piece that is not the last.
        at += used;
        left -= used;
    }
    *facts = walk.facts();
    return true;
}

// Checks the tables, then the layout of the rows in the file, then each row's packets. Later steps
// trust earlier ones: the tables must be complete before they are loaded, and a row must end
// within the file before it is walked.
void Checker::runLength() {
    const std::uint64_t rows = height_ * channels_, size = check_.size;
    const std::uint64_t tableBytes = 4 * rows, tablesEnd = kHeaderSize + 2 * tableBytes;
    // Tested before any memory is taken for the tables, so a header that claims many rows cannot
    // ask for more than the file holds. With 6 rows each table has 24 bytes and the pair ends at
    // 560; a file of 540 bytes is past the start table's end at 536 and holds 4 of the 24 bytes of
    // the length table.
    if (size < tablesEnd) {
        const bool inStarts = size < kHeaderSize + tableBytes;
        const std::uint64_t held = inStarts ? size - kHeaderSize : size - kHeaderSize - tableBytes;
        found_.add(CheckCode::TableCut, [&] {
            return Place{-1, -1, static_cast<std::int64_t>(size),
                         std::string("the file ends within the ") + (inStarts ? "start" : "length") + " table: it holds " +
                             std::to_string(held) + " of its " + plural(tableBytes, "byte", "bytes")};
        }, true);
        return;
    }
    // Bounds the memory for the tables and the sort order as well as the time spent walking.
    if (rows > kMaxCheckedRows) {
        found_.add(CheckCode::TooLarge, [&] {
            return Place{-1, -1, 8,
                         std::to_string(rows) + " rows of all channels, more than the " + std::to_string(kMaxCheckedRows) +
                             " check walks: the rows are not checked"};
        });
        return;
    }
    // Both tables, read as they lie and turned into numbers in place.
    std::vector<std::uint32_t> tables(static_cast<std::size_t>(2 * rows));
    std::uint8_t *const raw = reinterpret_cast<std::uint8_t *>(tables.data());
    if (!tables.empty() && !source_.read(kHeaderSize, raw, static_cast<std::size_t>(2 * tableBytes))) return unreadable();
    // Safe in place, since the four bytes of an entry are all read before its number is written
    // over them.
    for (std::size_t k = 0; k < tables.size(); ++k) tables[k] = be32(raw + 4 * k);
    const std::uint32_t *starts = tables.data(), *lengths = tables.data() + rows;
    // Widened to 64 bits, so that start plus length cannot wrap, whatever the table says.
    auto startOf = [&](std::uint32_t i) -> std::uint64_t { return starts[i]; };
    auto lengthOf = [&](std::uint32_t i) -> std::uint64_t { return lengths[i]; };
    // Entries run through all rows of a channel before the next channel. With height 3, index 4 is
    // row 1 of channel 1. Called only for existing entries, so the height is not 0.
    auto rowOf = [&](std::uint32_t i) { return static_cast<std::int64_t>(i % height_); };
    auto channelOf = [&](std::uint32_t i) { return static_cast<std::int64_t>(i / height_); };

    // What the module refuses that no finding names: a row longer than its
    // row buffer ((2 x width + 2) elements), or past its seek's reach.
    const std::uint64_t moduleRowBytes = (2 * width_ + 2) * sample_;
    // Stops at the first row over a limit, in table order, since one reason is enough. At width
    // 256 and 1 byte a sample a row may have 2 x 256 + 2 = 514 bytes.
    for (std::uint32_t i = 0; i < rows && check_.moduleLimit.empty(); ++i) {
        if (lengthOf(i) > moduleRowBytes)
            check_.moduleLimit = rowName(rowOf(i), channelOf(i)) + " is " + plural(lengthOf(i), "byte", "bytes") +
                                 " long, more than the " + std::to_string(moduleRowBytes) + " the module reads a row";
        else if (startOf(i) + lengthOf(i) > kMaxModuleOffset)
            check_.moduleLimit = rowName(rowOf(i), channelOf(i)) + " ends past the 2 GiB that the module's seek reaches";
    }

    // Every entry in file order: by start, then length, then index.
    std::vector<std::uint32_t> order(static_cast<std::size_t>(rows));
    std::iota(order.begin(), order.end(), 0u);
    // Equal entries become neighbours, so a shared row is found by comparing with the row walked
    // last. The index as last key makes the order, and with it the reported places, the same on
    // every run.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const std::uint64_t sa = startOf(a), sb = startOf(b);
        if (sa != sb) return sa < sb;
        const std::uint64_t la = lengthOf(a), lb = lengthOf(b);
        return la != lb ? la < lb : a < b;
    });

    // `covered`: the end of the furthest row so far (or of the tables),
    // that of entry `furthest`; the row walked last and its facts.
    // `cutInside`: a row runs past the end from a start within the file,
    // whose bytes from there on are its head, no gap nor trailing bytes.
    std::uint64_t covered = tablesEnd, gapBytes = 0, walked = 0;
    std::uint32_t furthest = 0;
    bool haveFurthest = false, haveWalked = false, cutInside = false;
    std::uint64_t walkedStart = 0, walkedLength = 0;
    RowFacts facts;
    // The bytes between the furthest row so far and a row at `start`.
    const auto gapBefore = [&](std::uint64_t start) {
        // Once a row is cut by the end of the file, the bytes after its start belong to it, so
        // later starts leave no gap. Otherwise, with 560 covered and a start of 564, 4 bytes are
        // added to the total and the place is offset 560.
        if (start <= covered || cutInside) return;
        gapBytes += start - covered;
        found_.add(CheckCode::Gap, [&] {
            return Place{-1, -1, static_cast<std::int64_t>(covered),
                         plural(start - covered, "byte", "bytes") + " no row uses"};
        });
    };
    for (const std::uint32_t i : order) {
        const std::uint64_t start = startOf(i), length = lengthOf(i), end = start + length;
        const std::int64_t y = rowOf(i), c = channelOf(i);
        if (length > 0 && start < tablesEnd)
            found_.add(CheckCode::RowOutside, [&] {
                return at(y, c, start,
                          "starts at " + std::to_string(start) + ", inside the " +
                              (start < kHeaderSize ? "header" : "tables"));
            });
        // A row of no bytes reads nothing, wherever it starts.
        if (end > size && length > 0) {
            // Such a row is reported but neither walked nor counted as walked, because its bytes
            // are not all there to view.
            found_.add(CheckCode::RowOutside, [&] {
                return at(y, c, start,
                          "ends at " + std::to_string(end) + ", past the end of the file (" +
                              plural(size, "byte", "bytes") + ")");
            }, true);
            if (start < size) {
                // The gap must be looked for before the flag is set, as the flag turns the gap
                // search off.
                gapBefore(start);
                cutInside = true;
            }
            continue;
        }
        // The bytes were walked for the entry before, so its facts are used again. The findings
        // are still added below for this entry too, with its own row and channel. Empty rows are
        // left out, as they share no bytes.
        if (haveWalked && start == walkedStart && length == walkedLength && length > 0) {
            found_.add(CheckCode::RowsShared, [&] {
                return at(y, c, start, "uses the bytes of another entry's row");
            });
        } else {
            if (length > 0 && start >= tablesEnd) {
                // Compared with the furthest end so far, not with the row before, so a long row
                // that spans several later ones is still noticed. If the furthest row ends at 700
                // and this one covers 690 to 719, the text names bytes 690 to 699. This and the
                // gap test need the old end, so it is moved on only after them.
                if (start < covered && haveFurthest)
                    found_.add(CheckCode::RowsOverlap, [&] {
                        return at(y, c, start,
                                  "overlaps " + rowName(rowOf(furthest), channelOf(furthest)) + " (bytes " +
                                      std::to_string(start) + " to " + std::to_string(std::min(end, covered) - 1) + ")");
                    });
                gapBefore(start);
            }
            if (!walkStored(start, length, &facts)) return unreadable();
            walkedStart = start;
            walkedLength = length;
            haveWalked = true;
            if (end > covered) {
                covered = end;
                furthest = i;
                haveFurthest = true;
            }
        }
        ++walked;
        rowFindings(found_, RowEntry{y, c, start, length}, facts, width_);
    }

    // Counted against the rows walked, since rows past the end of the file were never looked at;
    // shared rows below are counted against all table entries.
    if (const std::uint64_t n = found_.count(CheckCode::NoTerminator))
        found_.setText(CheckCode::NoTerminator, std::to_string(n) + " of " + plural(walked, "row", "rows") +
                                                    " without a terminating zero (some readers refuse them)");
    if (const std::uint64_t n = found_.count(CheckCode::RowsShared))
        found_.setText(CheckCode::RowsShared, std::to_string(n) + " of " + plural(rows, "table entry", "table entries") +
                                                  " use a row stored for another entry");
    if (const std::uint64_t n = found_.count(CheckCode::Gap))
        found_.setText(CheckCode::Gap, plural(gapBytes, "byte", "bytes") +
                                           (n == 1 ? "" : " in " + std::to_string(n) + " gaps") +
                                           " between rows that no row uses, " + (n == 1 ? "at" : "the first at") +
                                           " offset " + std::to_string(found_.firstPlace(CheckCode::Gap).offset));
    // If a row was cut by the end of the file, the last bytes are its beginning and not left over.
    if (size > covered && !cutInside) {
        found_.add(CheckCode::TrailingBytes,
                   [&] { return Place{-1, -1, static_cast<std::int64_t>(covered), "after the last row"}; });
        found_.setText(CheckCode::TrailingBytes, plural(size - covered, "byte", "bytes") + " after the last row");
    }
}

} // namespace

// Opens the file and fixes its size once; all later range decisions use this number even if the
// file changes. A failed size query leaves its reason in the problem text and a size of 0.
FileSource::FileSource(const std::string &path) : file_(path) {
    const long long size = file_.openedSize(&problem_);
    size_ = size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

// All or nothing: true only if the full count was read. Clearing errno first is what tells the two
// failures apart, since a short read does not set it and an older value would be taken for the
// cause.
bool FileSource::read(std::uint64_t offset, std::uint8_t *to, std::size_t count) {
    errno = 0;
    if (readAt(file_.fd(), offset, to, count)) return true;
    // A read that comes short without an error: the file shrank meanwhile.
    failure_ = errno != 0 ? message::withSystemReason(message::kReadFailed)
                          : std::string(message::kReadFailed) + ": the file ended early";
    return false;
}

// The checker holds references to the source and the result only during this call, so the caller
// keeps the source and receives a finished result.
SgiCheck checkSgi(ByteSource &source) {
    SgiCheck check;
    Checker(source, check).run();
    return check;
}

} // namespace sgitool
