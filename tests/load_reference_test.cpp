// The block-copying decoder and the once-per-row interleaving of fltLoad
// against the plain way of doing the same work: a byte-exact packet decoder
// and a loader that decodes every channel into one shared channel row of
// 2 x width bytes and puts it in place with one strided pass per channel.
// Rows are random and hostile: empty, one byte, short, exact, overrunning
// the width or the whole channel row, cut inside a literal, zero counts,
// terminating zeros. What the plain loader delivers for a short row (the
// bytes the shared channel row still holds) is what fltLoad must deliver.
#include <random>

#include "rle_decode.h"
#include "support.h"

using namespace testing_support;

namespace {

// The packet format decoded one packet at a time into a channel row of
// `out.size()` bytes; bytes past the last packet keep what they held.
std::size_t referenceDecode(const Bytes &in, Bytes &out) {
    std::size_t i = 0, o = 0;
    while (i + 1 < in.size()) {
        const std::size_t count = in[i] & 0x7F;
        if (count > out.size() - o) break;
        if (in[i] & 0x80) {
            if (count > in.size() - 1 - i) break;
            for (std::size_t k = 0; k < count; ++k) out[o + k] = in[i + 1 + k];
            i += count + 1;
        } else {
            for (std::size_t k = 0; k < count; ++k) out[o + k] = in[i + 1];
            i += 2;
        }
        o += count;
    }
    return o;
}

// A row of random packets, `width` samples wide on average times `spread`,
// cut to at most `maxBytes` bytes. Counts lean towards the short packets
// that photographs make, with zero counts and long packets among them.
Bytes randomRow(std::mt19937 &rng, std::size_t width, double spread, std::size_t maxBytes) {
    Bytes row;
    const std::size_t target = static_cast<std::size_t>(static_cast<double>(width) * spread);
    std::size_t produced = 0;
    while (produced < target && row.size() < maxBytes) {
        std::size_t count;
        switch (rng() % 6) {
        case 0: count = rng() % 128; break;
        case 1: count = rng() % 2; break;
        default: count = 1 + rng() % 20; break;
        }
        const bool literal = rng() & 1;
        row.push_back(static_cast<std::uint8_t>(count | (literal ? 0x80 : 0)));
        const std::size_t values = literal ? count : 1;
        for (std::size_t k = 0; k < values; ++k) row.push_back(static_cast<std::uint8_t>(rng()));
        produced += count;
    }
    switch (rng() % 4) {
    case 0: row.push_back(0); break; // a terminating zero
    case 1: row.resize(rng() % (row.size() + 1)); break; // cut anywhere
    default: break;
    }
    if (row.size() > maxBytes) row.resize(maxBytes);
    return row;
}

// Rows of every shape the loader has to take, for a channel row `width` wide.
Bytes hostileRow(std::mt19937 &rng, std::size_t width, std::size_t maxBytes) {
    switch (rng() % 8) {
    case 0: return {};
    case 1: return {static_cast<std::uint8_t>(rng())};
    case 2: return randomRow(rng, width, 0.5, maxBytes);  // short
    case 3: return randomRow(rng, width, 1.6, maxBytes);  // past the width
    case 4: return randomRow(rng, width, 3.0, maxBytes);  // past the channel row
    default: return randomRow(rng, width, 1.0, maxBytes); // about right
    }
}

TEST(DecodeAgainstReference, BothDecodersOnRandomRows) {
    std::mt19937 rng(11);
    constexpr std::uint8_t kGuard = 0xA5;
    for (std::size_t size : {0u, 1u, 2u, 7u, 15u, 16u, 17u, 31u, 32u, 33u, 64u, 100u, 300u}) {
        for (int trial = 0; trial < 300; ++trial) {
            const Bytes row = hostileRow(rng, size, 2 * size + 2);
            const std::size_t capacity = size + (trial % 3) * size; // size, 2 x size, 3 x size

            // The exact decoder: the reference, tail included.
            Bytes reference(size, kGuard), exact(size, kGuard);
            const std::size_t referenceCount = referenceDecode(row, reference);
            EXPECT_EQ(sgi::decodeRleRow(Bytes(row), exact), referenceCount);
            ASSERT_EQ(exact, reference) << "size " << size << ", trial " << trial;

            // The block decoder keeps the first `size` samples of a row
            // decoded against `capacity`, and writes nothing past `size`.
            Bytes wide(capacity, kGuard);
            const std::size_t wideCount = referenceDecode(row, wide);
            const std::size_t expectKept = std::min(wideCount, size);
            Bytes samples(size + 16, kGuard);
            const Bytes in(row); // exactly the row's bytes: the sanitizer sees any read past it
            const std::size_t kept =
                sgi::decodeRleRowInto(in, sgi::MutableBytes(samples.data(), size), capacity);
            ASSERT_EQ(kept, expectKept) << "size " << size << ", trial " << trial;
            EXPECT_TRUE(std::equal(samples.begin(), samples.begin() + kept, wide.begin()))
                << "size " << size << ", trial " << trial;
            EXPECT_EQ(Bytes(samples.begin() + size, samples.end()), Bytes(16, kGuard))
                << "written past the samples: size " << size << ", trial " << trial;
        }
    }
}

// The plain loader's picture: every delivered row, top row first.
std::vector<Bytes> referenceLoad(std::int32_t width, std::int32_t height, std::int32_t channels,
                                 const std::vector<Bytes> &rows) {
    const std::size_t w = static_cast<std::size_t>(width);
    Bytes channelRow(2 * w, 0); // the loader's channel row starts zeroed
    std::vector<Bytes> out;
    for (std::int32_t y = height - 1; y >= 0; --y) {
        Bytes row(w * channels);
        for (std::int32_t c = 0; c < channels; ++c) {
            referenceDecode(rows[static_cast<std::size_t>(c) * height + y], channelRow);
            for (std::size_t x = 0; x < w; ++x) row[x * channels + c] = channelRow[x];
        }
        out.push_back(row);
    }
    return out;
}

TEST(LoadAgainstReference, RunLengthFilesOfHostileRows) {
    std::mt19937 rng(5);
    int file = 0;
    for (std::int32_t channels : {1, 3, 4}) {
        for (std::int32_t width : {1, 2, 3, 4, 5, 7, 15, 16, 17, 20, 31, 33, 64, 100}) {
            for (int trial = 0; trial < 6; ++trial) {
                const std::int32_t height = 1 + static_cast<std::int32_t>(rng() % 5);
                std::vector<Bytes> rows;
                for (std::int32_t k = 0; k < channels * height; ++k)
                    rows.push_back(hostileRow(rng, static_cast<std::size_t>(width), 2 * width + 2));
                const std::string path = tempPath("reference" + std::to_string(file++) + ".sgi");
                writeFile(path, makeRleFile(width, height, channels, rows));

                BitmapDesc desc{};
                desc.width = width;
                desc.height = height;
                desc.bitsPerPixel = 8 * channels;
                hostTestReset();
                const LoadedRows got = loadAll(path, desc);
                ASSERT_EQ(got.status, STATUS_OK);
                EXPECT_EQ(got.rows, referenceLoad(width, height, channels, rows))
                    << channels << " channels, width " << width << ", height " << height;
                EXPECT_NOTHING_LEFT();
            }
        }
    }
}

TEST(LoadAgainstReference, VerbatimFiles) {
    for (std::int32_t channels : {1, 3, 4}) {
        for (std::int32_t width : {1, 3, 4, 5, 15, 16, 17, 33, 100}) {
            Planes planes = makePlanes(width, 3, channels, static_cast<std::uint32_t>(width));
            const std::string path =
                tempPath("verbatim" + std::to_string(channels) + "x" + std::to_string(width) + ".sgi");
            writeFile(path, makeVerbatimFile(planes));
            std::vector<Bytes> expected;
            for (std::int32_t y = planes.height - 1; y >= 0; --y) {
                Bytes row;
                for (std::int32_t x = 0; x < width; ++x)
                    for (std::int32_t c = 0; c < channels; ++c)
                        row.push_back(static_cast<std::uint8_t>(planes.at(c, y, x)));
                expected.push_back(row);
            }

            BitmapDesc desc{};
            desc.width = width;
            desc.height = planes.height;
            desc.bitsPerPixel = 8 * channels;
            hostTestReset();
            const LoadedRows got = loadAll(path, desc);
            ASSERT_EQ(got.status, STATUS_OK);
            EXPECT_EQ(got.rows, expected) << channels << " channels, width " << width;
            EXPECT_NOTHING_LEFT();
        }
    }
}

} // namespace
