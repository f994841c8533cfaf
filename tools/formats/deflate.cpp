// deflate.h over libdeflate (Linux) or zlib (Windows), and zlib for the
// streaming inflater and for the reasons a stream is refused: whichever
// inflated the stream, zlib says what is wrong with it, so that both builds
// refuse a file with the same words.
#include "formats/deflate.h"

#include <new>
#include <string_view>

#include <zlib.h>
#ifndef _WIN32
#include <libdeflate.h>
#endif

namespace sgitool {
namespace deflate {

namespace {

// What zlib's error on a stream means.
Inflated zlibFailure(int result, const z_stream &z) {
    if (result == Z_MEM_ERROR) return Inflated::OutOfMemory;
    // zlib's own words for the one damage that is only the checksum.
    if (result == Z_DATA_ERROR && z.msg != nullptr && std::string_view(z.msg) == "incorrect data check")
        return Inflated::BadChecksum;
    return Inflated::Corrupt;
}

// Inflates on from where `z` stands until `z.avail_out` is 0 or the stream
// ends; `ended` says it did (sound, its checksum right).
Inflated inflateInto(z_stream &z, bool &ended) {
    while (z.avail_out > 0) {
        const int result = inflate(&z, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            ended = true;
            return z.avail_out == 0 ? Inflated::Whole : Inflated::TooShort;
        }
        // No progress with room left to fill: the input is used up, inside
        // the stream.
        if (result == Z_BUF_ERROR) return Inflated::Truncated;
        if (result != Z_OK) return zlibFailure(result, z);
    }
    return Inflated::Whole;
}

// After all the bytes wanted: the rest of the stream must be its end.
Inflated inflateEnding(z_stream &z, bool ended) {
    if (ended) return Inflated::Whole;
    std::uint8_t spare[64];
    z.next_out = spare;
    z.avail_out = sizeof spare;
    const Inflated more = inflateInto(z, ended);
    if (ended) return z.avail_out == sizeof spare ? Inflated::Whole : Inflated::TooLong;
    return more == Inflated::Whole ? Inflated::TooLong : more;
}

// zlib takes lengths of 32 bits; the PNG code's inputs are below 2 GiB.
Inflated inflateWithZlib(const std::uint8_t *in, std::size_t inSize, std::uint8_t *out, std::size_t outSize) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return Inflated::OutOfMemory;
    z.next_in = const_cast<std::uint8_t *>(in);
    z.avail_in = static_cast<uInt>(inSize);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(outSize);
    bool ended = false;
    Inflated result = inflateInto(z, ended);
    if (result == Inflated::Whole) result = inflateEnding(z, ended);
    inflateEnd(&z);
    return result;
}

} // namespace

std::uint32_t adler32Joined(std::uint32_t first, std::uint32_t second, std::uint64_t secondSize) {
    return static_cast<std::uint32_t>(adler32_combine(first, second, static_cast<z_off_t>(secondSize)));
}

// ---- The streaming inflater: zlib on both builds ----------------------------

struct Inflater::State {
    z_stream z{};
    bool started = false, ended = false;
};

Inflater::Inflater() : state_(new State) {}

Inflater::~Inflater() {
    if (state_->started) inflateEnd(&state_->z);
}

bool Inflater::start(const std::uint8_t *in, std::size_t inSize) {
    if (inflateInit(&state_->z) != Z_OK) return false;
    state_->started = true;
    state_->z.next_in = const_cast<std::uint8_t *>(in);
    state_->z.avail_in = static_cast<uInt>(inSize);
    return true;
}

Inflated Inflater::next(std::uint8_t *out, std::size_t size) {
    if (state_->ended) return Inflated::TooShort;
    state_->z.next_out = out;
    state_->z.avail_out = static_cast<uInt>(size);
    return inflateInto(state_->z, state_->ended);
}

Inflated Inflater::finish() { return inflateEnding(state_->z, state_->ended); }

#ifndef _WIN32

// ---- libdeflate --------------------------------------------------------------

std::uint32_t crc32(std::uint32_t crc, const std::uint8_t *data, std::size_t size) {
    return libdeflate_crc32(crc, data, size);
}

std::uint32_t adler32(std::uint32_t adler, const std::uint8_t *data, std::size_t size) {
    return libdeflate_adler32(adler, data, size);
}

namespace {

struct DecompressorFree {
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};
struct CompressorFree {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};

// Where the last block of a raw deflate stream starts and where the stream
// ends, in bits from its start; false when zlib finds it unsound.
bool findLastBlock(const std::uint8_t *data, std::size_t size, std::uint64_t *lastStart, std::uint64_t *end) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    std::unique_ptr<std::uint8_t[]> scratch(new (std::nothrow) std::uint8_t[1 << 16]);
    if (!scratch) {
        inflateEnd(&z);
        return false;
    }
    z.next_in = const_cast<std::uint8_t *>(data);
    z.avail_in = static_cast<uInt>(size);
    *lastStart = 0;
    // Z_BLOCK stops at each block boundary, the end of the final block
    // included (before the stream's last byte is skipped to its end), with
    // the bits not yet used of the last byte taken in data_type's low bits,
    // 64 for the final block, 128 for a boundary.
    bool found = false;
    while (!found) {
        z.next_out = scratch.get();
        z.avail_out = 1 << 16;
        if (inflate(&z, Z_BLOCK) != Z_OK) break;
        if ((z.data_type & 128) == 0) continue;
        const std::uint64_t at = static_cast<std::uint64_t>(size - z.avail_in) * 8 - (z.data_type & 7);
        if ((z.data_type & 64) != 0) {
            *end = at;
            found = true;
        } else {
            *lastStart = at;
        }
    }
    inflateEnd(&z);
    return found;
}

} // namespace

Inflated inflateWhole(const std::uint8_t *in, std::size_t inSize, std::uint8_t *out, std::size_t outSize) {
    // One decompressor a thread, kept: the batch's threads each read files.
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor) return Inflated::OutOfMemory;
    std::size_t used = 0, made = 0;
    const libdeflate_result result =
        libdeflate_zlib_decompress_ex(decompressor.get(), in, inSize, out, outSize, &used, &made);
    if (result == LIBDEFLATE_SUCCESS && made == outSize) return Inflated::Whole;
    // zlib gives the reason, as in the Windows build.
    return inflateWithZlib(in, inSize, out, outSize);
}

Piece deflatePiece(const std::uint8_t *data, std::size_t size, int level, bool last) {
    Piece piece;
    std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(libdeflate_alloc_compressor(level));
    if (!compressor) return piece;
    // Only the bytes written take memory: the bound is a worst case. Five
    // more for the stored block that joins this piece to the next.
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor.get(), size) + 5;
    piece.bytes.reset(new (std::nothrow) std::uint8_t[bound]);
    if (!piece.bytes) return piece;
    piece.size = libdeflate_deflate_compress(compressor.get(), data, size, piece.bytes.get(), bound - 5);
    if (piece.size == 0 || last) return piece;

    // Made to continue into the next piece: the final-block bit of the last
    // block cleared, and an empty stored block that brings the stream back
    // to a byte boundary. Where the last block starts and where the stream
    // ends, to the bit, is learnt by inflating the piece again with zlib.
    std::uint64_t lastStart = 0, end = 0;
    if (!findLastBlock(piece.bytes.get(), piece.size, &lastStart, &end) || (end + 7) / 8 != piece.size) {
        piece.size = 0;
        return piece;
    }
    std::uint8_t *bytes = piece.bytes.get();
    bytes[lastStart / 8] &= static_cast<std::uint8_t>(~(1u << (lastStart % 8)));
    if (end % 8 != 0) bytes[end / 8] &= static_cast<std::uint8_t>((1u << (end % 8)) - 1);
    // The stored block's three header bits (not final, stored: zeros) fit
    // in the last byte's spare bits or take a byte of their own; then the
    // byte boundary, and a length of 0 with its complement.
    const unsigned spare = static_cast<unsigned>((8 - end % 8) % 8);
    if (spare < 3) bytes[piece.size++] = 0;
    static const std::uint8_t emptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
    for (std::uint8_t b : emptyStored) bytes[piece.size++] = b;
    return piece;
}

#else

// ---- zlib --------------------------------------------------------------------

std::uint32_t crc32(std::uint32_t crc, const std::uint8_t *data, std::size_t size) {
    return static_cast<std::uint32_t>(::crc32(crc, data, static_cast<uInt>(size)));
}

std::uint32_t adler32(std::uint32_t adler, const std::uint8_t *data, std::size_t size) {
    return static_cast<std::uint32_t>(::adler32(adler, data, static_cast<uInt>(size)));
}

Inflated inflateWhole(const std::uint8_t *in, std::size_t inSize, std::uint8_t *out, std::size_t outSize) {
    return inflateWithZlib(in, inSize, out, outSize);
}

Piece deflatePiece(const std::uint8_t *data, std::size_t size, int level, bool last) {
    Piece piece;
    z_stream z{};
    // A raw stream (the caller writes zlib's header and checksum), the
    // largest window and zlib's default memory.
    if (deflateInit2(&z, level > 9 ? 9 : level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return piece;
    // The sync flush's empty stored block: five bytes, and one for its
    // header bits.
    const std::size_t bound = deflateBound(&z, static_cast<uLong>(size)) + 6;
    piece.bytes.reset(new (std::nothrow) std::uint8_t[bound]);
    if (piece.bytes) {
        z.next_in = const_cast<std::uint8_t *>(data);
        z.avail_in = static_cast<uInt>(size);
        z.next_out = piece.bytes.get();
        z.avail_out = static_cast<uInt>(bound);
        const int result = ::deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        if ((last ? result == Z_STREAM_END : result == Z_OK) && z.avail_in == 0) piece.size = bound - z.avail_out;
    }
    deflateEnd(&z);
    return piece;
}

#endif

} // namespace deflate
} // namespace sgitool
