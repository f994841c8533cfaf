// The stb_image reader: the allocator that bounds what stb holds, and the
// picture it leaves.
#include "stb_read.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <stb_image.h>

#include "files.h"
#include "messages.h"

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
    // a picture of gigabytes.
    if (stbi_info_from_memory(bytes, length, &width, &height, &channels)) {
        const std::uint64_t columns = static_cast<std::uint32_t>(width);
        const std::uint64_t rows = static_cast<std::uint32_t>(height);
        if (!message::fitsSgi(columns, rows)) {
            *error = message::tooLargeForSgi(columns, rows);
            return false;
        }
        copyBytes = copied ? columns * rows * bitmapChannels(channels) : 0;
        if (!withinReadBound(columns * rows * channels * (wide ? 2 : 1) + copyBytes, columns, rows, error))
            return false;
    }
    void *decoded;
    {
        CountedDecode counted(message::kMaxReadBytes - copyBytes);
        decoded = wide ? static_cast<void *>(stbi_load_16_from_memory(bytes, length, &width, &height, &channels, 0))
                       : static_cast<void *>(stbi_load_from_memory(bytes, length, &width, &height, &channels, 0));
        if (decoded == nullptr) {
            *error = counted.refused() ? message::tooLargeToRead(width, height)
                                       : std::string("cannot decode: ") + stbi_failure_reason();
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
