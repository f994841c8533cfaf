// The PNG writer of both builds, for 8-bit and 16-bit samples: the chunks
// written here, the rows filtered in place (a whole pixel's bytes apart),
// and the filtered rows deflated in pieces side by side (deflate.h:
// libdeflate on Linux, zlib on Windows), joined into one zlib stream.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "formats/deflate.h"
#include "formats/png.h"

namespace sgitool {

namespace {

enum Filter : std::uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

inline int paethPredictor(int a, int b, int c) {
    // |p - a|, |p - b| and |p - c| for p = a + b - c, without p.
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The magnitude of a filtered byte taken as signed.
inline unsigned magnitude(int v) {
    const int s = static_cast<std::int8_t>(static_cast<std::uint8_t>(v));
    return static_cast<unsigned>(s < 0 ? -s : s);
}

// The filter whose bytes of this row have the smallest sum of magnitudes.
// `up` is the row above, or null for the top row. Written as plain loops
// over bytes, without branches, so that the compiler vectorises them.
Filter chooseFilter(const std::uint8_t *row, const std::uint8_t *up, std::size_t stride, int bpp) {
    const std::size_t first = static_cast<std::size_t>(bpp) < stride ? static_cast<std::size_t>(bpp) : stride;
    unsigned none = 0, sub = 0, upSum = ~0u, average = 0, paeth = ~0u;
    if (up == nullptr) {
        // Against a row of zeros Up would be None and Paeth Sub.
        for (std::size_t i = 0; i < first; ++i) {
            none += magnitude(row[i]);
            sub += magnitude(row[i]);
            average += magnitude(row[i]);
        }
        for (std::size_t i = first; i < stride; ++i) {
            const int x = row[i], a = row[i - bpp];
            none += magnitude(x);
            sub += magnitude(x - a);
            average += magnitude(x - (a >> 1));
        }
    } else {
        upSum = paeth = 0;
        for (std::size_t i = 0; i < first; ++i) {
            const int x = row[i], b = up[i];
            none += magnitude(x);
            sub += magnitude(x);
            upSum += magnitude(x - b);
            average += magnitude(x - (b >> 1));
            paeth += magnitude(x - b);
        }
        for (std::size_t i = first; i < stride; ++i) {
            const int x = row[i], a = row[i - bpp], b = up[i], c = up[i - bpp];
            none += magnitude(x);
            sub += magnitude(x - a);
            upSum += magnitude(x - b);
            average += magnitude(x - ((a + b) >> 1));
            paeth += magnitude(x - paethPredictor(a, b, c));
        }
    }
    const unsigned sums[5] = {none, sub, upSum, average, paeth};
    Filter best = None;
    for (int f = Sub; f <= Paeth; ++f)
        if (sums[f] < sums[best]) best = static_cast<Filter>(f);
    return best;
}

// The row filtered into `to`. Up and Paeth need a row above.
void applyFilter(Filter filter, const std::uint8_t *row, const std::uint8_t *up, std::size_t stride, int bpp,
                 std::uint8_t *to) {
    const std::size_t first = static_cast<std::size_t>(bpp) < stride ? static_cast<std::size_t>(bpp) : stride;
    switch (filter) {
    case None: std::memcpy(to, row, stride); break;
    case Sub:
        std::memcpy(to, row, first);
        for (std::size_t i = first; i < stride; ++i) to[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
        break;
    case Up:
        for (std::size_t i = 0; i < stride; ++i) to[i] = static_cast<std::uint8_t>(row[i] - up[i]);
        break;
    case Average:
        if (up == nullptr) {
            std::memcpy(to, row, first);
            for (std::size_t i = first; i < stride; ++i) to[i] = static_cast<std::uint8_t>(row[i] - (row[i - bpp] >> 1));
        } else {
            for (std::size_t i = 0; i < first; ++i) to[i] = static_cast<std::uint8_t>(row[i] - (up[i] >> 1));
            for (std::size_t i = first; i < stride; ++i)
                to[i] = static_cast<std::uint8_t>(row[i] - ((row[i - bpp] + up[i]) >> 1));
        }
        break;
    case Paeth:
        for (std::size_t i = 0; i < first; ++i) to[i] = static_cast<std::uint8_t>(row[i] - up[i]);
        for (std::size_t i = first; i < stride; ++i)
            to[i] = static_cast<std::uint8_t>(row[i] - paethPredictor(row[i - bpp], up[i], up[i - bpp]));
        break;
    }
}

void putBe32(std::uint8_t *to, std::uint32_t v) {
    to[0] = static_cast<std::uint8_t>(v >> 24);
    to[1] = static_cast<std::uint8_t>(v >> 16);
    to[2] = static_cast<std::uint8_t>(v >> 8);
    to[3] = static_cast<std::uint8_t>(v);
}

bool writeChunk(OutputFile &out, const char type[4], const std::uint8_t *data, std::size_t size) {
    std::uint8_t head[8], tail[4];
    putBe32(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    std::uint32_t crc = deflate::crc32(0, head + 4, 4);
    if (size > 0) crc = deflate::crc32(crc, data, size);
    putBe32(tail, crc);
    return out.write(head, 8) && (size == 0 || out.write(data, size)) && out.write(tail, 4);
}

// IDAT chunks of at most this much: readers that hold a chunk whole stay
// small.
constexpr std::size_t kIdatBytes = 1 << 20;

// The IDAT chunks, filled from the pieces of the zlib stream as they come.
class IdatWriter {
public:
    explicit IdatWriter(OutputFile &out) : out_(out), buffer_(new std::uint8_t[kIdatBytes]) {}
    bool write(const std::uint8_t *data, std::size_t size) {
        while (ok_ && size > 0) {
            const std::size_t n = size < kIdatBytes - used_ ? size : kIdatBytes - used_;
            std::memcpy(buffer_.get() + used_, data, n);
            used_ += n;
            data += n;
            size -= n;
            if (used_ == kIdatBytes) flush();
        }
        return ok_;
    }
    bool finish() {
        if (used_ > 0) flush();
        return ok_;
    }

private:
    void flush() {
        ok_ = ok_ && writeChunk(out_, "IDAT", buffer_.get(), used_);
        used_ = 0;
    }
    OutputFile &out_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t used_ = 0;
    bool ok_ = true;
};

// Pieces of the picture filtered and deflated side by side, each a piece
// of one deflate stream (deflate.h). Each piece starts with an empty
// history, which costs little at the sizes below.
constexpr std::size_t kMinPieceBytes = 1u << 20;
constexpr unsigned kMaxThreads = 8;

struct Piece {
    std::int32_t top = 0, end = 0; // rows [top, end)
    std::vector<std::uint8_t> above; // the row above top, as the picture has it
    deflate::Piece packed;
    std::uint32_t adler = 1;
    bool ok = false;
};

// Runs on a thread of its own: every failure, running out of memory
// included, ends as piece.ok false.
void makePiece(PngPicture &picture, Piece &piece, int level, bool last) noexcept try {
    const int pixelBytes = picture.channels() * picture.bytesPerSample();
    const std::size_t stride = picture.stride();
    // Bottom row first: each row is filtered against the row above while
    // that one still holds the picture's samples.
    std::vector<std::uint8_t> filtered(stride);
    for (std::int32_t y = piece.end - 1; y >= piece.top; --y) {
        std::uint8_t *row = picture.row(y);
        const std::uint8_t *up = y > piece.top ? picture.row(y - 1) : piece.above.empty() ? nullptr : piece.above.data();
        const Filter filter = chooseFilter(row, up, stride, pixelBytes);
        if (filter != None) {
            applyFilter(filter, row, up, stride, pixelBytes, filtered.data());
            std::memcpy(row, filtered.data(), stride);
        }
        row[-1] = filter;
    }
    const std::uint8_t *in = picture.slot(piece.top);
    const std::size_t inSize = static_cast<std::size_t>(piece.end - piece.top) * (stride + 1);
    piece.adler = deflate::adler32(1, in, inSize);
    piece.packed = deflate::deflatePiece(in, inSize, level, last);
    piece.ok = piece.packed.size > 0;
} catch (const std::bad_alloc &) {
    piece.ok = false;
}

} // namespace

bool writePng(OutputFile &out, PngPicture &picture, int level, bool reduce) {
    if (level == kDefaultPngLevel)
        level = picture.bytes() - static_cast<std::size_t>(picture.height()) <= kSmallPictureBytes ? kSmallPictureLevel
                                                                                                : kLargePictureLevel;
    if (picture.height() <= 0 || level < kMinPngLevel || level > kMaxPngLevel) return false;
    if (reduce) picture.reduce();
    const int channels = picture.channels();
    const std::size_t stride = picture.stride();

    // Bands of whole rows, as many as there are threads to spare and
    // pieces of a worthwhile size.
    const std::size_t rowBytes = stride + 1;
    const std::size_t total = picture.bytes();
    std::size_t count = total / kMinPieceBytes;
    if (count > 1) { // the processors counted (a file read) only then
        unsigned threads = std::thread::hardware_concurrency();
        threads = threads == 0 ? 1 : threads > kMaxThreads ? kMaxThreads : threads;
        count = count > threads ? threads : count;
    }
    count = count < 1 ? 1 : count;
    if (count > static_cast<std::size_t>(picture.height())) count = static_cast<std::size_t>(picture.height());
    std::vector<Piece> pieces(count);
    for (std::size_t k = 0; k < count; ++k) {
        pieces[k].top = static_cast<std::int32_t>(picture.height() * k / count);
        pieces[k].end = static_cast<std::int32_t>(picture.height() * (k + 1) / count);
        // Another piece filters the row above this one's top row.
        if (pieces[k].top > 0)
            pieces[k].above.assign(picture.row(pieces[k].top - 1), picture.row(pieces[k].top - 1) + stride);
    }
    {
        // Pieces no thread could be started for are made here.
        std::vector<std::thread> workers;
        workers.reserve(count);
        std::size_t started = 1;
        try {
            for (; started < count; ++started)
                workers.emplace_back(makePiece, std::ref(picture), std::ref(pieces[started]), level,
                                     started + 1 == count);
        } catch (const std::exception &) {
        }
        makePiece(picture, pieces[0], level, count == 1);
        for (std::size_t k = started; k < count; ++k) makePiece(picture, pieces[k], level, k + 1 == count);
        for (std::thread &t : workers) t.join();
    }
    std::uint32_t adler = pieces[0].adler;
    for (std::size_t k = 0; k < count; ++k) {
        if (!pieces[k].ok) return false;
        if (k > 0)
            adler = deflate::adler32Joined(adler, pieces[k].adler,
                                           std::uint64_t(pieces[k].end - pieces[k].top) * rowBytes);
    }

    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static const std::uint8_t colourTypes[5] = {0, 0, 4, 2, 6};
    std::uint8_t ihdr[13];
    putBe32(ihdr, static_cast<std::uint32_t>(picture.width()));
    putBe32(ihdr + 4, static_cast<std::uint32_t>(picture.height()));
    ihdr[8] = static_cast<std::uint8_t>(8 * picture.bytesPerSample()); // bits a sample
    ihdr[9] = colourTypes[channels]; // grey, grey + alpha, RGB, RGBA
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    if (!out.write(signature, sizeof signature) || !writeChunk(out, "IHDR", ihdr, sizeof ihdr)) return false;

    // zlib's header: deflate with a 32 KiB window, no dictionary.
    static const std::uint8_t zlibHeader[2] = {0x78, 0x9C};
    std::uint8_t trailer[4];
    putBe32(trailer, adler);
    IdatWriter idat(out);
    idat.write(zlibHeader, 2);
    for (Piece &piece : pieces) {
        idat.write(piece.packed.bytes.get(), piece.packed.size);
        piece.packed.bytes.reset();
    }
    idat.write(trailer, 4);
    return idat.finish() && writeChunk(out, "IEND", nullptr, 0);
}

} // namespace sgitool
