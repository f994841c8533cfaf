// rowbench: the run-length row codec on its own, over the rows of SGI files
// (one-byte samples, run-length), to see where fltLoad's and fltSave's time
// goes beyond their floors. Every stored row is taken in the order the
// loader reads them, top row first and channel after channel, and each
// figure is the median over --runs passes through the whole file:
//
//   copy        each stored row copied into a row buffer, as the host's
//               read does; walk and decode include it
//   walk        then the walk from packet header to packet header, nothing
//               decoded: the chain of dependent loads that any decoder of
//               this packet format makes, and the least a decode can cost
//   decode      then decodeRleRowInto into a channel row, as the loader
//               calls it
//   interleave  three channels only: three decoded planes put into the
//               interleaved row once for every row, by each kernel this
//               processor can run (SSE2, SSSE3), without the decoding
//   encode      each decoded channel row copied into a plane row and
//               encoded, as the saver calls encodeRleRow (each checked to
//               give the stored row back, byte for byte)
//
// Usage: rowbench [--runs N] FILE.sgi...  (sgibench --keep --dir DIR leaves
// its files in DIR.)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bytes.h"
#include "cpu.h"
#include "packet.h"
#include "planes.h"
#include "rle_decode.h"
#include "rle_encode.h"

namespace {

using Clock = std::chrono::steady_clock;

struct StoredRow {
    std::size_t start, length;
};

struct File {
    std::vector<std::uint8_t> bytes;
    std::uint32_t width = 0, height = 0, channels = 0;
    std::vector<StoredRow> rows; // top row first, channel after channel
    std::size_t packets = 0;
};

bool readFile(const char *path, File &f) {
    std::ifstream in(path, std::ios::binary);
    f.bytes.assign(std::istreambuf_iterator<char>(in), {});
    const sgi::Bytes b(f.bytes);
    if (b.size() < 512 || sgi::loadBe16(b, 0) != 474 || b[2] != 1 || b[3] != 1) return false;
    f.width = sgi::loadBe16(b, 6);
    f.height = sgi::loadBe16(b, 8);
    f.channels = sgi::loadBe16(b, 10);
    const std::size_t entries = std::size_t{f.height} * f.channels;
    if (b.size() < 512 + 8 * entries) return false;
    for (std::uint32_t y = f.height; y-- > 0;)
        for (std::uint32_t c = 0; c < f.channels; ++c) {
            const std::size_t at = 4 * (std::size_t{c} * f.height + y);
            const StoredRow row{sgi::loadBe32(b, 512 + at), sgi::loadBe32(b, 512 + 4 * entries + at)};
            if (row.start > b.size() || row.length > b.size() - row.start ||
                row.length > 2 * std::size_t{f.width} + 2)
                return false;
            f.rows.push_back(row);
        }
    return true;
}

template <class Pass>
double medianMs(int runs, Pass pass) {
    std::vector<double> t;
    for (int r = 0; r < runs; ++r) {
        const Clock::time_point t0 = Clock::now();
        pass();
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Header to header over one stored row; returns the number of packets, so
// that the walk cannot be left out.
std::size_t walk(const std::uint8_t *in, std::size_t length) {
    std::size_t i = 0, packets = 0;
    while (i + 1 < length) {
        i += sgi::packetElements(in[i]);
        ++packets;
    }
    return packets;
}

void report(const char *what, double ms, const File &f) {
    if (f.packets == 0)
        std::printf("  %-18s %8.2f ms\n", what, ms);
    else
        std::printf("  %-18s %8.2f ms %7.2f ns a packet\n", what, ms, 1e6 * ms / static_cast<double>(f.packets));
}

int run(const char *path, int runs) {
    File f;
    if (!readFile(path, f)) {
        std::fprintf(stderr, "rowbench: %s: not a run-length SGI file of one-byte samples\n", path);
        return 1;
    }
    const std::size_t w = f.width;
    std::vector<std::uint8_t> stored(2 * w + 2), channelRow(2 * w);
    // Every channel row decoded, in the order of f.rows, for the encoder and
    // the interleaving.
    std::vector<std::uint8_t> planes(f.rows.size() * w);
    for (std::size_t k = 0; k < f.rows.size(); ++k) {
        const StoredRow &r = f.rows[k];
        f.packets += walk(f.bytes.data() + r.start, r.length);
        sgi::decodeRleRow(sgi::Bytes(f.bytes.data() + r.start, r.length),
                          sgi::MutableBytes(planes.data() + k * w, w));
    }
    std::printf("%s: %u x %u x %u, %zu stored rows, %zu packets, %zu bytes\n", path, f.width, f.height,
                f.channels, f.rows.size(), f.packets, f.bytes.size());

    auto copyRow = [&](const StoredRow &r) {
        std::memcpy(stored.data(), f.bytes.data() + r.start, r.length);
    };
    std::size_t sink = 0;
    report("copy", medianMs(runs, [&] {
               for (const StoredRow &r : f.rows) {
                   copyRow(r);
                   sink += stored[0];
               }
           }), f);
    report("walk", medianMs(runs, [&] {
               for (const StoredRow &r : f.rows) {
                   copyRow(r);
                   sink += walk(stored.data(), r.length);
               }
           }), f);
    report("decode", medianMs(runs, [&] {
               for (const StoredRow &r : f.rows) {
                   copyRow(r);
                   sink += sgi::decodeRleRowInto(sgi::Bytes(stored.data(), r.length),
                                                 sgi::MutableBytes(channelRow.data(), w), 2 * w);
               }
           }), f);

    if (f.channels == 3 && w > 0) {
        std::vector<std::uint8_t> row(3 * w);
        std::vector<bool> kernels{false};
        if (sgi::hasSsse3()) kernels.push_back(true);
        for (const bool ssse3 : kernels) {
            const sgi::Interleave3 interleave = sgi::pickInterleave3(ssse3);
            report(ssse3 ? "interleave, SSSE3" : "interleave, SSE2", medianMs(runs, [&] {
                       // The first row's planes every time: in the loader they
                       // are in the cache, just decoded.
                       for (std::size_t k = 0; k < f.rows.size(); k += 3) {
                           interleave(row.data(), planes.data(), planes.data() + w,
                                      planes.data() + 2 * w, f.width);
                           sink += row[k % (3 * w)];
                       }
                   }), f);
        }
    }

    std::vector<std::uint8_t> plane(w), encoded(2 * w);
    bool same = true;
    report("encode", medianMs(runs, [&] {
               for (std::size_t k = 0; k < f.rows.size(); ++k) {
                   std::memcpy(plane.data(), planes.data() + k * w, w);
                   const std::size_t n = sgi::encodeRleRow(sgi::Bytes(plane), sgi::MutableBytes(encoded));
                   const StoredRow &r = f.rows[k];
                   if (n != r.length || std::memcmp(encoded.data(), f.bytes.data() + r.start, n) != 0)
                       same = false;
               }
           }), f);
    if (!same) std::printf("  (the encoder does not give these stored rows back: the file is another writer's)\n");
    if (sink == 0) std::printf("  (no samples: an empty picture)\n"); // and no pass is left out
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    int runs = 15, status = 0, files = 0;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "--runs" && k + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++k]));
        } else if (a == "-h" || a == "--help") {
            std::printf("usage: rowbench [--runs N] FILE.sgi...\n");
            return 0;
        } else {
            status |= run(argv[k], runs);
            ++files;
        }
    }
    if (files == 0) {
        std::fprintf(stderr, "usage: rowbench [--runs N] FILE.sgi...\n");
        return 2;
    }
    return status;
}
