#include "formats/png_unfilter.h"

#include <emmintrin.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

namespace sgitool {

namespace {

// ---- Unfiltering --------------------------------------------------------------

enum Filter : std::uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

inline int paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Bytes [from, to) of a row, those before `from` unfiltered already; any
// bytes a pixel; `up` null for the first row of a pass (a row of zeros).
void unfilterPlain(std::uint8_t filter, std::uint8_t *row, const std::uint8_t *up, std::size_t from, std::size_t to,
                   std::size_t bpp) {
    // The first pixel has nothing to its left.
    const std::size_t left = from > bpp ? from : bpp < to ? bpp : to;
    switch (filter) {
    case Sub:
        for (std::size_t i = left; i < to; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
        break;
    case Up:
        if (up != nullptr)
            for (std::size_t i = from; i < to; ++i) row[i] = static_cast<std::uint8_t>(row[i] + up[i]);
        break;
    case Average:
        if (up == nullptr) {
            for (std::size_t i = left; i < to; ++i) row[i] = static_cast<std::uint8_t>(row[i] + (row[i - bpp] >> 1));
        } else {
            for (std::size_t i = from; i < left; ++i) row[i] = static_cast<std::uint8_t>(row[i] + (up[i] >> 1));
            for (std::size_t i = left; i < to; ++i)
                row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - bpp] + up[i]) >> 1));
        }
        break;
    case Paeth:
        if (up == nullptr) { // Paeth over zeros is Sub
            for (std::size_t i = left; i < to; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
        } else {
            for (std::size_t i = from; i < left; ++i) row[i] = static_cast<std::uint8_t>(row[i] + up[i]);
            for (std::size_t i = left; i < to; ++i)
                row[i] = static_cast<std::uint8_t>(row[i] + paeth(row[i - bpp], up[i], up[i - bpp]));
        }
        break;
    default: break;
    }
}

// Three- and four-byte pixels, a pixel at a time in SSE2's 16-bit lanes:
// each pixel needs the one before it, so the gain is doing its samples at
// once. A three-byte pixel is loaded and stored as four bytes, the fourth
// being the next pixel's first, loaded before it is overwritten; only the
// last pixel of a row, which may end the buffer, takes its three bytes
// alone.
inline std::uint32_t load4(const std::uint8_t *p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
template <int Bpp>
inline std::uint32_t loadLast(const std::uint8_t *p) {
    if (Bpp == 4) return load4(p);
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
}
template <int Bpp>
inline void storeLast(std::uint8_t *p, std::uint32_t v) {
    if (Bpp == 4) {
        std::memcpy(p, &v, 4);
    } else {
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
        p[2] = static_cast<std::uint8_t>(v >> 16);
    }
}
inline __m128i widen(std::uint32_t v) {
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)), _mm_setzero_si128());
}
inline std::uint32_t narrow(__m128i v) { return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v))); }
inline __m128i absolute(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }
// A raw pixel plus its predictor, each sample modulo 256, both in 16-bit
// lanes with high bytes of zero: added a byte at a time, every high byte
// stays zero, so no mask follows on the way to the next pixel.
inline __m128i addRaw(__m128i raw, __m128i predictor) { return _mm_add_epi8(raw, predictor); }

// The predictors of the filters that go pixel by pixel, on 16-bit lanes:
// a the pixel to the left, b the one above, c the one above-left.
struct SubPredictor {
    __m128i operator()(__m128i a, __m128i, __m128i) const { return a; }
};
struct AveragePredictor {
    __m128i operator()(__m128i a, __m128i b, __m128i) const { return _mm_srli_epi16(_mm_add_epi16(a, b), 1); }
};
struct PaethPredictor {
    // With p = a + b - c: pa = |p - a| = |b - c|, which does not wait for
    // a; pb = |p - b| = |a - c|; pc = |p - c| = |(a - c) + (b - c)|. The
    // pixel to the left, a, is what each pixel waits for, so as little as
    // can be comes after it.
    __m128i operator()(__m128i a, __m128i b, __m128i c) const {
        const __m128i e = _mm_sub_epi16(b, c);
        const __m128i pa = absolute(e);
        const __m128i d = _mm_sub_epi16(a, c), minusD = _mm_sub_epi16(c, a);
        const __m128i pb = _mm_max_epi16(d, minusD);
        const __m128i pc = _mm_max_epi16(_mm_add_epi16(d, e), _mm_sub_epi16(minusD, e));
        // b where pb <= pc, else c; a where pa is no more than either.
        const __m128i takeC = _mm_cmpgt_epi16(pb, pc);
        const __m128i bc = _mm_or_si128(_mm_andnot_si128(takeC, b), _mm_and_si128(takeC, c));
        const __m128i notA = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc));
        return _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, bc));
    }
};

// Walks the pixels of bytes [from, to) of a row: `predict(a, b, c)` gives
// the predictor from the pixel to the left, the one above and the one
// above that one's left (16 bits a sample), which the raw pixel is added
// to. Nothing past `to` is read or written.
template <int Bpp, bool WithUp, typename Predict>
inline void walkPixels(std::uint8_t *row, const std::uint8_t *up, std::size_t from, std::size_t to,
                       Predict predict) {
    const std::size_t last = to - Bpp;
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
    if (from > 0) {
        a = widen(loadLast<Bpp>(row + from - Bpp));
        if (WithUp) c = widen(loadLast<Bpp>(up + from - Bpp));
    }
    std::uint32_t raw = from < last ? load4(row + from) : loadLast<Bpp>(row + from);
    for (std::size_t i = from;; i += Bpp) {
        const bool final = i == last;
        const __m128i b = WithUp ? widen(final ? loadLast<Bpp>(up + i) : load4(up + i)) : _mm_setzero_si128();
        a = addRaw(widen(raw), predict(a, b, c));
        c = b;
        const std::uint32_t out = narrow(a);
        if (final) {
            storeLast<Bpp>(row + i, out);
            return;
        }
        raw = i + Bpp < last ? load4(row + i + Bpp) : loadLast<Bpp>(row + i + Bpp);
        std::memcpy(row + i, &out, 4);
    }
}

template <int Bpp>
void unfilterPixels(std::uint8_t filter, std::uint8_t *row, const std::uint8_t *up, std::size_t from,
                    std::size_t to) {
    switch (filter) {
    case Sub: walkPixels<Bpp, false>(row, up, from, to, SubPredictor{}); break;
    case Average: walkPixels<Bpp, true>(row, up, from, to, AveragePredictor{}); break;
    case Paeth: walkPixels<Bpp, true>(row, up, from, to, PaethPredictor{}); break;
    default: break;
    }
}

// Two whole rows at once, the second below the first, each by its own
// predictor: a pixel of a row waits for the one to its left, so one row
// alone keeps the processor waiting on that chain; two rows give it two
// chains to work on side by side. The second row stays a pixel behind the
// first, whose pixel above-left and above it then has done. The first row
// has a row above it (`up`); neither row's predictor is Up's or None's.
template <int Bpp, typename Predict0, typename Predict1>
void walkTwoRows(std::uint8_t *row0, const std::uint8_t *up, std::uint8_t *row1, std::size_t size,
                 Predict0 predict0, Predict1 predict1) {
    const std::size_t last = size - Bpp;
    // a0 is the first row's pixel last done: the pixel above the second
    // row's next one, so it goes on from a register, not from memory.
    __m128i a0 = _mm_setzero_si128(), c0 = _mm_setzero_si128();
    __m128i a1 = _mm_setzero_si128(), c1 = _mm_setzero_si128();
    std::uint32_t raw0 = last > 0 ? load4(row0) : loadLast<Bpp>(row0);
    std::uint32_t raw1 = last > 0 ? load4(row1) : loadLast<Bpp>(row1);
    // Pixel i - 1 of the second row, then pixel i of the first.
    for (std::size_t i = 0;; i += Bpp) {
        if (i > 0) {
            const std::size_t j = i - Bpp; // never the second row's last pixel
            a1 = addRaw(widen(raw1), predict1(a1, a0, c1));
            c1 = a0;
            const std::uint32_t out1 = narrow(a1);
            raw1 = i < last ? load4(row1 + i) : loadLast<Bpp>(row1 + i);
            std::memcpy(row1 + j, &out1, 4);
        }
        const bool final = i == last;
        const __m128i b0 = widen(final ? loadLast<Bpp>(up + i) : load4(up + i));
        a0 = addRaw(widen(raw0), predict0(a0, b0, c0));
        c0 = b0;
        const std::uint32_t out0 = narrow(a0);
        if (final) {
            storeLast<Bpp>(row0 + i, out0);
            break;
        }
        raw0 = i + Bpp < last ? load4(row0 + i + Bpp) : loadLast<Bpp>(row0 + i + Bpp);
        std::memcpy(row0 + i, &out0, 4);
    }
    a1 = addRaw(widen(raw1), predict1(a1, a0, c1));
    storeLast<Bpp>(row1 + last, narrow(a1));
}

// Two Paeth rows in one register: lanes 0 to 3 hold the first row's pixel
// i, lanes 4 to 7 the second row's pixel i - 1, whose pixel above is the
// first row's pixel i - 1, done in the step before. One pass of the
// predictor serves both rows, where walkTwoRows() runs it for each: Paeth's
// is long enough for that to pay (three-byte pixels 15 % faster), the other
// predictors' are not. Kept out of line, where it needs no constant from
// memory, so that the 32-bit build's position-independent code leaves it
// every general register.
inline __m128i widenPair(std::uint32_t first, std::uint32_t second) {
    return _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(first)),
                                                _mm_cvtsi32_si128(static_cast<int>(second))),
                             _mm_setzero_si128());
}
template <int Bpp>
__attribute__((noinline)) void walkTwoPaethRows(std::uint8_t *row0, const std::uint8_t *up, std::uint8_t *row1,
                                                std::size_t size) {
    const PaethPredictor predict;
    const std::size_t last = size - Bpp; // at least Bpp: two pixels or more
    // The first row's first pixel, with nothing to its left; the second
    // row's lanes are zero, and so come out zero: the left of its first
    // pixel.
    __m128i b = widen(load4(up));
    __m128i done = addRaw(widenPair(load4(row0), 0), predict(_mm_setzero_si128(), b, _mm_setzero_si128()));
    std::uint32_t raw0 = Bpp < last ? load4(row0 + Bpp) : loadLast<Bpp>(row0 + Bpp);
    std::uint32_t raw1 = load4(row1);
    const std::uint32_t first = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(done, done)));
    std::memcpy(row0, &first, 4);
    for (std::size_t i = Bpp;; i += Bpp) {
        const bool final = i == last;
        // Above: the row over the first, and the first row's pixel i - 1;
        // above-left: what was above in the step before.
        const __m128i c = b;
        b = _mm_unpacklo_epi64(widen(final ? loadLast<Bpp>(up + i) : load4(up + i)), done);
        done = addRaw(widenPair(raw0, raw1), predict(done, b, c));
        const __m128i packed = _mm_packus_epi16(done, done);
        const std::uint32_t out0 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
        const std::uint32_t out1 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 4)));
        // The next raw pixels are read before the stores reach them.
        raw1 = i < last ? load4(row1 + i) : loadLast<Bpp>(row1 + i);
        std::memcpy(row1 + i - Bpp, &out1, 4); // never the second row's last pixel
        if (final) {
            storeLast<Bpp>(row0 + i, out0);
            break;
        }
        raw0 = i + Bpp < last ? load4(row0 + i + Bpp) : loadLast<Bpp>(row0 + i + Bpp);
        std::memcpy(row0 + i, &out0, 4);
    }
    // The second row's last pixel.
    const __m128i c = b;
    b = _mm_unpacklo_epi64(b, done);
    done = addRaw(widenPair(0, raw1), predict(done, b, c));
    const __m128i packed = _mm_packus_epi16(done, done);
    storeLast<Bpp>(row1 + last, static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 4))));
}

template <int Bpp, typename Predict0>
void twoRowsWith(Predict0 predict0, std::uint8_t filter1, std::uint8_t *row0, const std::uint8_t *up,
                 std::uint8_t *row1, std::size_t size) {
    switch (filter1) {
    case Sub: walkTwoRows<Bpp>(row0, up, row1, size, predict0, SubPredictor{}); break;
    case Average: walkTwoRows<Bpp>(row0, up, row1, size, predict0, AveragePredictor{}); break;
    default: walkTwoRows<Bpp>(row0, up, row1, size, predict0, PaethPredictor{}); break;
    }
}

template <int Bpp>
void twoRows(std::uint8_t filter0, std::uint8_t filter1, std::uint8_t *row0, const std::uint8_t *up,
             std::uint8_t *row1, std::size_t size) {
    if (filter0 == Paeth && filter1 == Paeth) return walkTwoPaethRows<Bpp>(row0, up, row1, size);
    switch (filter0) {
    case Sub: twoRowsWith<Bpp>(SubPredictor{}, filter1, row0, up, row1, size); break;
    case Average: twoRowsWith<Bpp>(AveragePredictor{}, filter1, row0, up, row1, size); break;
    default: twoRowsWith<Bpp>(PaethPredictor{}, filter1, row0, up, row1, size); break;
    }
}

// Whether a row's filter goes pixel by pixel (given a row above).
inline bool chained(std::uint8_t filter) { return filter == Sub || filter == Average || filter == Paeth; }

// Unfilters bytes [from, to) of a row in place (a filter type PNG has,
// checked before), the bytes before `from` done already; `from` and `to`
// whole pixels.
void unfilterRange(std::uint8_t filter, std::uint8_t *row, const std::uint8_t *up, std::size_t from,
                   std::size_t to, std::size_t bpp) {
    if (filter == None || from >= to) return;
    // With a row above, Average and Paeth go by pixels; Sub never needs one.
    const bool byPixels = (filter == Sub || up != nullptr) && filter != Up;
    if (byPixels && bpp == 3) {
        unfilterPixels<3>(filter, row, up, from, to);
    } else if (byPixels && bpp == 4) {
        unfilterPixels<4>(filter, row, up, from, to);
    } else {
        unfilterPlain(filter, row, up, from, to, bpp);
    }
}

// ---- The rows of a large picture on several threads -----------------------
//
// Each row needs the row above it, but only up to the pixel it is at: the
// rows go to the threads in turn, and a thread unfilters a row a block at
// a time, each block once the row above is done as far. The threads stay a
// block apart, all the way down: blocks small against a row keep many
// rows going at once.
constexpr std::size_t kBlockBytes = 3 * 4 * 32; // whole pixels of 1 to 4 bytes
// A thread for every so many bytes of the picture: starting one costs
// about what unfiltering 100 KiB does.
constexpr std::size_t kBytesPerThread = 256u << 10;
constexpr unsigned kMaxUnfilterThreads = 8;
// Below this a picture is unfiltered on the calling thread, two rows at a
// time. Threads pay for a single large picture (a 4096 x 4096 photograph:
// 166 to 216 ms for the whole save against 310 to 330 on one thread), but
// a folder of textures of up to 1024 x 1024 took half as long again with
// them (median 527 ms for 154 files against 340): what starting them and
// a process of several threads cost the rest of the work outweighed the
// few milliseconds a picture they saved.
constexpr std::size_t kMinThreadedBytes = std::size_t{8} << 20;

// A thread that waits for the row above spins a while, the usual wait
// being short; past that the thread it waits for has most likely lost its
// processor to other work, which it gets back sooner if this one yields.
inline void wait(unsigned spins) {
    if (spins < 2048)
        _mm_pause();
    else
        std::this_thread::yield();
}

struct Wavefront {
    PngPicture &picture;
    std::size_t lineBytes, bpp;
    std::vector<std::atomic<std::size_t>> done; // bytes unfiltered, each row
    std::atomic<unsigned> threads{0};           // once every thread is there
    Wavefront(PngPicture &p, std::size_t line, std::size_t pixel)
        : picture(p), lineBytes(line), bpp(pixel), done(static_cast<std::size_t>(p.height())) {}

    void run(unsigned which) {
        unsigned count;
        for (unsigned spins = 0; (count = threads.load(std::memory_order_acquire)) == 0; ++spins) wait(spins);
        const std::int32_t height = picture.height();
        for (std::int32_t y = static_cast<std::int32_t>(which); y < height; y += static_cast<std::int32_t>(count)) {
            std::uint8_t *row = picture.row(y);
            const std::uint8_t *up = y > 0 ? picture.row(y - 1) : nullptr;
            for (std::size_t from = 0; from < lineBytes; from += kBlockBytes) {
                const std::size_t to = from + kBlockBytes < lineBytes ? from + kBlockBytes : lineBytes;
                if (y > 0)
                    for (unsigned spins = 0; done[static_cast<std::size_t>(y - 1)].load(std::memory_order_acquire) < to;
                         ++spins)
                        wait(spins);
                unfilterRange(row[-1], row, up, from, to, bpp);
                done[static_cast<std::size_t>(y)].store(to, std::memory_order_release);
            }
        }
    }
};

} // namespace

// A whole row; false for a filter type PNG has not.
bool unfilter(std::uint8_t filter, std::uint8_t *row, const std::uint8_t *up, std::size_t size, std::size_t bpp) {
    if (filter > Paeth) return false;
    unfilterRange(filter, row, up, 0, size, bpp);
    return true;
}

// Every row of a picture inflated in place; false for a filter type PNG
// has not.
bool unfilterPicture(PngPicture &picture, std::size_t lineBytes, std::size_t bpp) {
    const std::int32_t height = picture.height();
    for (std::int32_t y = 0; y < height; ++y)
        if (picture.slot(y)[0] > Paeth) return false;
    // The processors are counted (a file read) only for a picture that
    // may take threads.
    unsigned wanted = 1;
    if (picture.bytes() >= kMinThreadedBytes) {
        wanted = std::thread::hardware_concurrency();
        wanted = wanted > kMaxUnfilterThreads ? kMaxUnfilterThreads : wanted;
        if (picture.bytes() / kBytesPerThread < wanted)
            wanted = static_cast<unsigned>(picture.bytes() / kBytesPerThread);
    }
    if (wanted < 2 || height < 2) {
        for (std::int32_t y = 0; y < height; ++y) {
            const std::uint8_t filter = picture.slot(y)[0];
            // Three- and four-byte pixels two rows at a time where both go
            // pixel by pixel.
            if (y > 0 && y + 1 < height && (bpp == 3 || bpp == 4) && chained(filter) &&
                chained(picture.slot(y + 1)[0]) && lineBytes >= 2 * bpp) {
                if (bpp == 3)
                    twoRows<3>(filter, picture.slot(y + 1)[0], picture.row(y), picture.row(y - 1), picture.row(y + 1),
                               lineBytes);
                else
                    twoRows<4>(filter, picture.slot(y + 1)[0], picture.row(y), picture.row(y - 1), picture.row(y + 1),
                               lineBytes);
                ++y;
                continue;
            }
            unfilterRange(filter, picture.row(y), y > 0 ? picture.row(y - 1) : nullptr, 0, lineBytes, bpp);
        }
        return true;
    }
    Wavefront wave(picture, lineBytes, bpp);
    std::vector<std::thread> workers;
    workers.reserve(wanted - 1);
    try {
        while (workers.size() + 1 < wanted)
            workers.emplace_back(&Wavefront::run, &wave, static_cast<unsigned>(workers.size() + 1));
    } catch (const std::exception &) {
        // As many as could be had; this thread is one.
    }
    wave.threads.store(static_cast<unsigned>(workers.size() + 1), std::memory_order_release);
    wave.run(0);
    for (std::thread &t : workers) t.join();
    return true;
}

} // namespace sgitool
