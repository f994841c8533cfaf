// The deflate format under the PNG reader and writer, in one small
// interface for both builds: libdeflate behind the whole-buffer inflater
// and the deflater on Linux, zlib on Windows (Debian has no libdeflate for
// mingw); zlib behind the streaming inflater on both.
//
// What the PNG code needs and no more: the CRC-32 of chunks, the Adler-32
// of a zlib stream (and of two pieces joined), a zlib stream inflated into
// a buffer of the size the picture needs, or a scanline at a time, and
// pieces of raw deflate data that join into one stream.
#ifndef SGITOOL_DEFLATE_H
#define SGITOOL_DEFLATE_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace sgitool {
namespace deflate {

std::uint32_t crc32(std::uint32_t crc, const std::uint8_t *data, std::size_t size);
std::uint32_t adler32(std::uint32_t adler, const std::uint8_t *data, std::size_t size);
// The Adler-32 of two pieces one after the other, from theirs and the
// second's length.
std::uint32_t adler32Joined(std::uint32_t first, std::uint32_t second, std::uint64_t secondSize);

// How inflating a zlib stream ended.
enum class Inflated {
    Whole,     // exactly the bytes asked for, the stream whole and its checksum right
    TooShort,  // the stream ended, sound, before the bytes asked for
    TooLong,   // the stream holds more than the bytes asked for
    Truncated, // the data ended inside the stream
    Corrupt,   // not a zlib stream, or damaged
    BadChecksum,
    OutOfMemory,
};

// Inflates the zlib stream in `in` into exactly `outSize` bytes at `out`.
// Data after the stream's end is no part of it.
Inflated inflateWhole(const std::uint8_t *in, std::size_t inSize, std::uint8_t *out, std::size_t outSize);

// A zlib stream inflated a piece at a time, for pictures whose scanlines
// are used as they come (interlaced, 16-bit and packed samples), so that
// nothing but the picture is held whole.
class Inflater {
public:
    Inflater();
    ~Inflater();
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    // Starts on the whole stream: `in` stays valid while this is used.
    bool start(const std::uint8_t *in, std::size_t inSize);
    // The next `size` bytes of inflated data; anything but Whole stops.
    Inflated next(std::uint8_t *out, std::size_t size);
    // After the last bytes: the stream's end and its checksum.
    Inflated finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A piece of a deflate stream made of several: raw deflate data for
// `size` bytes that the next piece continues (it ends on a byte boundary,
// after an empty stored block, as a zlib sync flush does) or, for the last
// piece, that ends the stream. Each piece starts with an empty history.
// `level`: 1 (fastest) to 12 (smallest); zlib's scale ends at 9, which
// 10 to 12 take there. An empty result when it cannot be had.
struct Piece {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};
Piece deflatePiece(const std::uint8_t *data, std::size_t size, int level, bool last);

} // namespace deflate
} // namespace sgitool

#endif
