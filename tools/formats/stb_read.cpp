// The stb_image reader: the checks before stb decodes, the allocator that
// bounds what it holds, and the picture it leaves.
#include "formats/stb_read.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <stb_image.h>

#include "files/input_file.h"
#include "formats/jpeg_check.h"
#include "common/messages.h"

namespace sgitool {

namespace {

// ---- What stb holds while it decodes --------------------------------------
//
// Each block carries its size in front of it, so that a release knows what
// it gives back; 16 bytes keep the block aligned as malloc aligns it.

constexpr std::size_t kBlockHeader = 16;

struct StbBudget {
    bool counting = false; // a decode runs on this thread
    bool refused = false;  // and a block was refused to it
    std::uint64_t held = 0, limit = 0;
};
thread_local StbBudget budget;

// Counts and bounds stb's blocks on this thread while it lives.
class CountedDecode {
public:
    explicit CountedDecode(std::uint64_t limit) { budget = StbBudget{true, false, 0, limit}; }
    ~CountedDecode() { budget = StbBudget{}; }
    CountedDecode(const CountedDecode &) = delete;
    CountedDecode &operator=(const CountedDecode &) = delete;
    bool refused() const { return budget.refused; }
};

// Whether `more` bytes may be added to what stb holds; a refusal is noted.
bool mayHold(std::size_t more) {
    if (!budget.counting || budget.held + more <= budget.limit) return true;
    budget.refused = true;
    return false;
}

std::size_t blockSize(const std::uint8_t *block) {
    std::size_t size;
    std::memcpy(&size, block, sizeof size);
    return size;
}

std::uint8_t *sized(std::uint8_t *block, std::size_t size) {
    std::memcpy(block, &size, sizeof size);
    return block + kBlockHeader;
}

// ---- The pixel data a BMP or TGA header needs -----------------------------
//
//   BMP  at  0  "BM"
//           10  le32  offset of the pixel data
//           14  le32  header size: 12, or 40, 56, 108, 124
//        header size 12:
//           18  le16 width, 20 le16 height, 24 le16 bits a pixel
//        the others:
//           18  le32 width, 22 le32 height (negative: top row first),
//           28  le16 bits a pixel, 30 le32 compression (0 none, 3 bit
//               fields; stb refuses the rest, run-length among them)
//        The rows of width x bits, each padded to a multiple of 4 bytes.
//
//   TGA  at  0  ID length, 1 colour map type (1: a map), 2 image type (1
//               mapped, 2 truecolour, 3 grey; 9, 10, 11 run-length)
//            3  le16 first map entry, 5 le16 map length, 7 map entry bits
//           12  le16 width, 14 le16 height, 16 bits a pixel
//        After these 18 bytes the ID, the map and the pixels, a pixel or a
//        map entry taking (bits + 7) / 8 bytes. Run-length packets: a byte
//        n, then one pixel repeated (n & 0x7F) + 1 times when n & 0x80 is
//        set, that many pixels otherwise. stb skips as many bytes as the
//        first map entry's number before the map: counted as it reads.

constexpr std::size_t kTgaHeader = 18;

std::uint32_t le16(const std::uint8_t *b, std::size_t at) { return b[at] | b[at + 1] << 8; }
std::uint32_t le32(const std::uint8_t *b, std::size_t at) {
    return le16(b, at) | le16(b, at + 2) << 16;
}

bool endsEarly(std::uint64_t present, std::uint64_t needed, std::string *error) {
    *error = "file ends early: " + std::to_string(present) + " of " + std::to_string(needed) + " pixel bytes";
    return false;
}

std::uint64_t after(std::uint64_t offset, std::size_t size) { return size > offset ? size - offset : 0; }

bool bmpHoldsPixels(const std::uint8_t *b, std::size_t size, std::string *error) {
    if (size < 18) return true; // stb refuses it
    const std::uint32_t headerSize = le32(b, 14);
    const bool core = headerSize == 12;
    if (!core && headerSize != 40 && headerSize != 56 && headerSize != 108 && headerSize != 124) return true;
    if (size < (core ? 26u : 34u)) {
        *error = "file ends early, in its header";
        return false;
    }
    const std::uint64_t width = core ? le16(b, 18) : le32(b, 18);
    const std::int64_t height = core ? std::int64_t{le16(b, 20)} : static_cast<std::int32_t>(le32(b, 22));
    const std::uint32_t bits = le16(b, core ? 24 : 28);
    if (!core && le32(b, 30) != 0 && le32(b, 30) != 3) return true;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return true;
    const std::uint64_t stride = (width * bits + 31) / 32 * 4;
    const std::uint64_t needed = stride * static_cast<std::uint64_t>(height < 0 ? -height : height);
    const std::uint64_t present = after(le32(b, 10), size);
    return present >= needed || endsEarly(present, needed, error);
}

bool tgaHoldsPixels(const std::uint8_t *b, std::size_t size, std::string *error) {
    if (size < kTgaHeader) return true; // stb refuses it
    const std::uint32_t type = b[2] & ~8u, bits = b[16];
    const bool runLength = (b[2] & 8) != 0;
    if (type < 1 || type > 3 || bits == 0) return true;
    const std::uint64_t pixelBytes = (bits + 7) / 8;
    const std::uint64_t map = b[1] == 1 ? le16(b, 3) + std::uint64_t(le16(b, 5)) * ((b[7] + 7) / 8) : 0;
    const std::uint64_t start = kTgaHeader + b[0] + map;
    const std::uint64_t pixels = std::uint64_t(le16(b, 12)) * le16(b, 14);
    if (!runLength) {
        const std::uint64_t present = after(start, size);
        return present >= pixels * pixelBytes || endsEarly(present, pixels * pixelBytes, error);
    }
    // Only the packets' counts are read: no pixel is decoded.
    std::uint64_t at = start, covered = 0;
    while (covered < pixels && at < size) {
        const std::uint8_t packet = b[at++];
        const std::uint64_t count = (packet & 0x7F) + 1;
        const std::uint64_t data = packet & 0x80 ? pixelBytes : count * pixelBytes;
        if (data > size - at) break;
        at += data;
        covered += count;
    }
    if (covered >= pixels) return true;
    *error = "file ends early: its run-length packets hold " + std::to_string(covered) + " of " +
             std::to_string(pixels) + " pixels";
    return false;
}

// A JPEG's markers and entropy-coded data walked as libjpeg-turbo reads
// them (jpeg_check.h): stb would decode a file cut short, or whose data is
// corrupt, with grey or garbled blocks; the Linux build's reader refuses
// it, in these words.
constexpr char kJpegEndsEarly[] = "not a valid JPEG file: the file ends early";
constexpr char kJpegCorrupt[] = "not a valid JPEG file: its data is corrupt";

bool jpegSound(const std::uint8_t *b, std::size_t size, std::string *error) {
    switch (checkJpegData(b, size)) {
    case JpegData::Sound: return true;
    case JpegData::EndsEarly: *error = kJpegEndsEarly; return false;
    case JpegData::Corrupt: *error = kJpegCorrupt; return false;
    }
    return true;
}

bool isJpeg(const std::uint8_t *b, std::size_t size) { return size >= 2 && b[0] == 0xFF && b[1] == 0xD8; }

// The frame marker (SOF0 to SOF15) of a JPEG, its segments walked by their
// lengths; 0 when there is none.
std::uint8_t jpegFrameMarker(const std::uint8_t *b, std::size_t size) {
    for (std::size_t at = 2; at + 4 <= size && b[at] == 0xFF;) {
        const std::uint8_t marker = b[at + 1];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return marker;
        if (marker == 0xDA || marker == 0xD9) return 0;
        at += 2 + (std::size_t{b[at + 2]} << 8 | b[at + 3]);
    }
    return 0;
}

// stb tells its kinds apart by their first bytes, and takes what is none of
// the others for TGA; so does this.
// (A JPEG's data is walked once its size has passed: jpegSound().)
bool holdsPixelData(const std::uint8_t *b, std::size_t size, std::string *error) {
    if (size >= 2 && b[0] == 'B' && b[1] == 'M') return bmpHoldsPixels(b, size, error);
    if (isJpeg(b, size)) return true;
    return tgaHoldsPixels(b, size, error);
}

// Why stb could not decode the bytes, in plain words where its own are its
// decoder's. For a JPEG, the Linux build's words: every failure of stb's
// that is about the file's content is its data being corrupt, but a file
// of a kind stb does not read.
std::string decodeFailure(const std::uint8_t *b, std::size_t size) {
    const std::string reason = stbi_failure_reason();
    if (!isJpeg(b, size)) return "cannot decode: " + reason;
    if (reason == "outofmem") return "out of memory";
    const std::uint8_t frame = jpegFrameMarker(b, size);
    if (frame != 0 && frame > 0xC2)
        return frame == 0xC9 || frame == 0xCA ? "a kind of JPEG file this reader does not take (arithmetic coding)"
                                              : "a kind of JPEG file this reader does not take (lossless or hierarchical)";
    std::string error;
    return jpegSound(b, size, &error) ? kJpegCorrupt : error;
}

} // namespace

void *stbAllocate(std::size_t size) {
    if (size > SIZE_MAX - kBlockHeader || !mayHold(size)) return nullptr;
    std::uint8_t *block = static_cast<std::uint8_t *>(std::malloc(size + kBlockHeader));
    if (block == nullptr) return nullptr;
    if (budget.counting) budget.held += size;
    return sized(block, size);
}

void *stbReallocate(void *data, std::size_t size) {
    if (data == nullptr) return stbAllocate(size);
    std::uint8_t *block = static_cast<std::uint8_t *>(data) - kBlockHeader;
    const std::size_t old = blockSize(block);
    if (size > SIZE_MAX - kBlockHeader || (size > old && !mayHold(size - old))) return nullptr;
    std::uint8_t *moved = static_cast<std::uint8_t *>(std::realloc(block, size + kBlockHeader));
    if (moved == nullptr) return nullptr;
    if (budget.counting) budget.held = budget.held - std::min<std::uint64_t>(old, budget.held) + size;
    return sized(moved, size);
}

void stbRelease(void *data) {
    if (data == nullptr) return;
    std::uint8_t *block = static_cast<std::uint8_t *>(data) - kBlockHeader;
    if (budget.counting) budget.held -= std::min<std::uint64_t>(blockSize(block), budget.held);
    std::free(block);
}

bool StbPicture::decode(const std::uint8_t *bytes, std::size_t size, bool copied, std::string *error) {
    if (size > 0x7FFFFFFF) {
        *error = message::kTooLarge;
        return false;
    }
    const int length = static_cast<int>(size);
    // stb makes 16-bit samples 8-bit by their high byte: those are asked
    // for whole and made 8-bit below.
    const bool wide = stbi_is_16_bit_from_memory(bytes, length) != 0;
    std::uint64_t copyBytes = 0;
    int width = 0, height = 0, channels = 0;
    // The header decides before anything is decoded: a small file may claim
    // a picture of gigabytes, or hold less than its header says.
    if (stbi_info_from_memory(bytes, length, &width, &height, &channels)) {
        // stb gives a top-down BMP's height negative, as its header has it.
        const std::uint64_t columns = static_cast<std::uint32_t>(width);
        const std::uint64_t rows = height < 0 ? -std::int64_t{height} : height;
        if (!message::fitsSgi(columns, rows)) {
            *error = message::tooLargeForSgi(columns, rows);
            return false;
        }
        if (!holdsPixelData(bytes, size, error)) return false;
        copyBytes = copied ? columns * rows * bitmapChannels(channels) : 0;
        if (!withinReadBound(columns * rows * channels * (wide ? 2 : 1) + copyBytes, columns, rows, error))
            return false;
        // A JPEG that fails after its frame header is refused for the size
        // that header gives first, as in the Linux build, which counts a
        // progressive file's coefficients at full size then.
        if (isJpeg(bytes, size) && !jpegSound(bytes, size, error)) {
            const std::uint64_t coefficients = jpegFrameMarker(bytes, size) == 0xC2 ? columns * rows * channels * 2 : 0;
            withinReadBound(columns * rows * channels + coefficients, columns, rows, error);
            return false;
        }
    } else if (isJpeg(bytes, size) && !jpegSound(bytes, size, error)) {
        return false; // cut or corrupt before its frame header
    }
    void *decoded;
    {
        CountedDecode counted(message::kMaxReadBytes - copyBytes);
        decoded = wide ? static_cast<void *>(stbi_load_16_from_memory(bytes, length, &width, &height, &channels, 0))
                       : static_cast<void *>(stbi_load_from_memory(bytes, length, &width, &height, &channels, 0));
        if (decoded == nullptr) {
            *error = counted.refused() ? message::tooLargeToRead(width, height) : decodeFailure(bytes, size);
            return false;
        }
    }
    pixels_ = std::unique_ptr<std::uint8_t, void (*)(void *)>(static_cast<std::uint8_t *>(decoded), stbi_image_free);
    width_ = width;
    height_ = height;
    channels_ = channels;
    if (wide) {
        // In place, front to back: sample i's byte lies below the samples
        // still to read.
        const std::uint16_t *from = static_cast<const std::uint16_t *>(decoded);
        std::uint8_t *to = pixels_.get();
        const std::size_t samples = static_cast<std::size_t>(width) * height * channels;
        for (std::size_t i = 0; i < samples; ++i) to[i] = eightBitSample(from[i]);
    }
    return true;
}

bool readWithStb(const std::string &path, toolkit::Bitmap &out, std::string *error) {
    std::vector<std::uint8_t> bytes;
    if (!readWholeFile(path, bytes, error)) return false;
    return readWithStb(bytes.data(), bytes.size(), out, error);
}

bool readWithStb(const std::uint8_t *bytes, std::size_t size, toolkit::Bitmap &out, std::string *error) {
    StbPicture picture;
    if (!picture.decode(bytes, size, true, error)) return false;
    if (!makeBitmap(picture.width(), picture.height(), picture.channels(), out, error)) return false;
    for (std::int32_t y = 0; y < picture.height(); ++y)
        putRow(picture.row(y), picture.channels(), out.row(out.rowFromTop(y)), picture.width());
    return true;
}

} // namespace sgitool
