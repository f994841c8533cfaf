// Writes the fuzzer's seed corpus into the folder given as its argument:
// small valid SGI files of every kind, verbatim and run-length, of 1, 3 and
// 4 channels, with one and two bytes a sample. The run-length rows mix runs
// and literals, and some end with the terminating zero other writers append.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low bytes of v, highest first, over bytes that must already exist; anything above
// them is dropped. 474 is 0x01DA, so two bytes give 01 DA.
void putBe(Bytes &b, std::size_t at, std::uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - k)));
}

void appendBe(Bytes &b, std::uint32_t v, int bytes) {
    b.resize(b.size() + bytes);
    // After the resize the old end is size minus bytes, so the new value lands just past the
    // earlier data.
    putBe(b, b.size() - bytes, v, bytes);
}

Bytes header(bool rle, int sampleBytes, int width, int height, int channels) {
    Bytes h(512, 0);
    putBe(h, 0, 474, 2);
    h[2] = rle ? 1 : 0;
    h[3] = static_cast<std::uint8_t>(sampleBytes);
    // One channel is stored as a two-dimensional image; three or four need the third dimension,
    // whose size is the channel count.
    putBe(h, 4, channels == 1 ? 2 : 3, 2);
    putBe(h, 6, width, 2);
    putBe(h, 8, height, 2);
    putBe(h, 10, channels, 2);
    putBe(h, 16, sampleBytes == 2 ? 65535 : 255, 4);
    return h;
}

// Runs of three along x, so that rows hold both runs and literals.
std::uint32_t sample(int c, int y, int x, int sampleBytes) {
    // With c and y zero, x = 6, 7, 8 give 80, 74, 74: the extra x at every seventh place breaks a
    // run and leaves a literal beside it.
    std::uint32_t v = ((x / 3) * 37 + y * 11 + c * 53 + (x % 7 == 6 ? x : 0)) & 0xFF;
    // Multiplying by 257 repeats the byte in both halves, so 0x25 becomes 0x2525.
    return sampleBytes == 2 ? v * 257 + (x & 1) : v;
}

// Runs of two or more become run packets, everything else literals.
Bytes encodeRow(const std::vector<std::uint32_t> &s, int sampleBytes, bool terminate) {
    Bytes out;
    std::size_t x = 0;
    while (x < s.size()) {
        // A packet's count has seven bits, so a longer run is split at 127.
        std::size_t run = 1;
        while (x + run < s.size() && run < 127 && s[x + run] == s[x]) ++run;
        if (run >= 2) {
            appendBe(out, static_cast<std::uint32_t>(run), sampleBytes);
            appendBe(out, s[x], sampleBytes);
            x += run;
            continue;
        }
        // Here s[x] differs from its successor, if there is one. The literal grows until the next
        // two samples are equal, leaving them to a run packet: 80, 74, 74 becomes 81 50, then 02
        // 4A.
        std::size_t end = x + 1;
        while (end < s.size() && end - x < 127 && !(end + 1 < s.size() && s[end + 1] == s[end])) ++end;
        appendBe(out, 0x80 | static_cast<std::uint32_t>(end - x), sampleBytes);
        for (; x < end; ++x) appendBe(out, s[x], sampleBytes);
    }
    // The zero count becomes part of the row, so the length table includes it.
    if (terminate) appendBe(out, 0, sampleBytes);
    return out;
}

Bytes makeFile(bool rle, int sampleBytes, int width, int height, int channels, bool terminate) {
    Bytes file = header(rle, sampleBytes, width, height, channels);
    if (!rle) {
        // Verbatim samples follow the header directly, one whole channel after another; terminate
        // has no effect here.
        for (int c = 0; c < channels; ++c)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) appendBe(file, sample(c, y, x, sampleBytes), sampleBytes);
        return file;
    }
    const std::size_t entries = static_cast<std::size_t>(height) * channels;
    // Reserves both tables, row starts and then row lengths, before any row is appended. A 5x3
    // picture with three channels has 9 entries, so its first row starts at 512 + 72 = 584.
    file.resize(512 + 8 * entries);
    for (int c = 0; c < channels; ++c) {
        for (int y = 0; y < height; ++y) {
            std::vector<std::uint32_t> s;
            for (int x = 0; x < width; ++x) s.push_back(sample(c, y, x, sampleBytes));
            Bytes row = encodeRow(s, sampleBytes, terminate);
            // Rows are numbered channel by channel: with height 3, channel 1 row 2 is entry 5.
            const std::size_t index = static_cast<std::size_t>(c) * height + y;
            // The start is the file's size now, so it must be stored before the row is inserted.
            putBe(file, 512 + 4 * index, static_cast<std::uint32_t>(file.size()), 4);
            putBe(file, 512 + 4 * (entries + index), static_cast<std::uint32_t>(row.size()), 4);
            file.insert(file.end(), row.begin(), row.end());
        }
    }
    return file;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const struct {
        int width, height;
    } sizes[] = {{5, 3}, {1, 1}, {20, 2}};
    int written = 0;
    for (bool rle : {false, true})
        for (int channels : {1, 3, 4})
            for (int sampleBytes : {1, 2})
                for (auto size : sizes) {
                    const bool terminate = rle && size.width == 20;
                    // The name carries every loop variable, as in rle-3x16-20x2.sgi, so no seed
                    // overwrites another.
                    std::string name = std::string(argv[1]) + "/" + (rle ? "rle" : "verbatim") + "-" +
                                       std::to_string(channels) + "x" + std::to_string(8 * sampleBytes) +
                                       "-" + std::to_string(size.width) + "x" + std::to_string(size.height) +
                                       ".sgi";
                    Bytes file = makeFile(rle, sampleBytes, size.width, size.height, channels, terminate);
                    // The folder must already exist, since fopen creates only the file.
                    std::FILE *f = std::fopen(name.c_str(), "wb");
                    if (f == nullptr || std::fwrite(file.data(), 1, file.size(), f) != file.size()) {
                        std::fprintf(stderr, "make_seeds: cannot write %s\n", name.c_str());
                        return 1;
                    }
                    std::fclose(f);
                    ++written;
                }
    // A full run reports 36: two storage kinds, three channel counts, two sample widths and three
    // sizes.
    std::printf("make_seeds: %d files in %s\n", written, argv[1]);
    return 0;
}
