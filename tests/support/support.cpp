/*
 * Makes SGI files byte by byte in memory, puts them in a scratch folder and runs the module over
 * them, keeping what it delivers for comparison. Planes go through a file builder and writeFile()
 * to a path; descFromProbe() turns that path into a descriptor, which loadAll() needs for its row
 * size. The loaded module and the scratch folder are made on first use and then shared by later
 * calls. The builders do not check their input, so a header that contradicts its data can be made
 * too.
 */
#include "support.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

namespace testing_support {

// A failed load ends the whole program through abort() instead of failing one test, so callers can
// use the reference without a check.
const toolkit::FilterModule &module() {
    static std::unique_ptr<toolkit::FilterModule> loaded = [] {
        std::string error;
        auto m = toolkit::FilterModule::open(toolkit::defaultModulePath(),
                                             toolkit::FilterModule::Binding::ByName, &error);
        if (!m) {
            std::fprintf(stderr, "cannot load the module: %s\n", error.c_str());
            std::abort();
        }
        return m;
    }();
    return *loaded;
}

namespace {
// The scratch folder of this test program, removed when the program ends.
struct ScratchDir {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("sgitest-" + std::to_string(std::random_device{}()));
    ScratchDir() { std::filesystem::create_directories(path); }
    // The error_code overload keeps a failed removal from throwing out of a destructor, which
    // would terminate the program.
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};
} // namespace

// The folder is made at the first call. The same name gives the same path each time, so a second
// use of a name in one program meets the first one's file.
std::string tempPath(const std::string &name) {
    static const ScratchDir dir;
    return (dir.path / name).string();
}

void writeFile(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives empty bytes, just as an empty file does.
Bytes readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string &path) { return std::filesystem::exists(path); }

namespace {
// Overwrites two bytes that must already exist, high byte first, and drops bits above the low 16:
// 474 is 0x01DA and becomes 01 DA.
void putBe16(Bytes &b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
// The low half needs no mask because putBe16() drops the upper bits.
void putBe32(Bytes &b, std::size_t at, std::uint32_t v) {
    putBe16(b, at, v >> 16);
    putBe16(b, at + 2, v);
}
// Appends rather than overwrites. With one byte a channel the high byte is lost: 0x1234 becomes
// 34.
void putSample(Bytes &b, std::uint16_t v, int bytesPerChannel) {
    if (bytesPerChannel == 2) b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
} // namespace

Bytes makeHeader(const HeaderFields &f) {
    Bytes h(512, 0);
    putBe16(h, 0, 474);
    h[2] = f.storage;
    h[3] = f.bytesPerChannel;
    putBe16(h, 4, f.dimension);
    putBe16(h, 6, static_cast<std::uint32_t>(f.xsize));
    putBe16(h, 8, static_cast<std::uint32_t>(f.ysize));
    putBe16(h, 10, static_cast<std::uint32_t>(f.zsize));
    // The largest sample value of the depth; the minimum before it stays 0 from the fill.
    putBe32(h, 16, f.bytesPerChannel == 2 ? 65535 : 255);
    h[107] = f.colorMap;
    return h;
}

// The standard fixes the output of mt19937, so a seed gives the same samples on every platform.
Planes makePlanes(std::int32_t width, std::int32_t height, std::int32_t channels,
                  std::uint32_t seed, int bytesPerChannel) {
    Planes p{width, height, channels, {}};
    std::mt19937 rng(seed);
    std::uint32_t mask = bytesPerChannel == 2 ? 0xFFFF : 0xFF;
    p.samples.resize(static_cast<std::size_t>(width) * height * channels);
    for (auto &s : p.samples) s = static_cast<std::uint16_t>(rng() & mask);
    return p;
}

Bytes makeVerbatimFile(const Planes &p, int bytesPerChannel) {
    Bytes file = makeHeader({.storage = 0, .bytesPerChannel = static_cast<std::uint8_t>(bytesPerChannel),
                             .dimension = static_cast<std::uint16_t>(p.channels == 1 ? 2 : 3),
                             .xsize = p.width, .ysize = p.height, .zsize = p.channels});
    for (std::uint16_t s : p.samples) putSample(file, s, bytesPerChannel);
    return file;
}

Bytes makeRleFile(std::int32_t width, std::int32_t height, std::int32_t channels,
                  const std::vector<Bytes> &rows, int bytesPerChannel) {
    Bytes file = makeHeader({.storage = 1, .bytesPerChannel = static_cast<std::uint8_t>(bytesPerChannel),
                             .dimension = static_cast<std::uint16_t>(channels == 1 ? 2 : 3),
                             .xsize = width, .ysize = height, .zsize = channels});
    std::size_t entries = rows.size();
    std::size_t tables = 512;
    // The tables need their room before the loop, because putBe32() writes in place and each row
    // is appended behind them. With two rows the starts are at 512 and 516, the lengths at 520 and
    // 524, and the first row begins at 528.
    file.resize(512 + 8 * entries, 0);
    for (std::size_t i = 0; i < entries; ++i) {
        // Must come before the insert: the current size is where this row will start.
        putBe32(file, tables + 4 * i, static_cast<std::uint32_t>(file.size()));
        putBe32(file, tables + 4 * (entries + i), static_cast<std::uint32_t>(rows[i].size()));
        file.insert(file.end(), rows[i].begin(), rows[i].end());
    }
    return file;
}

Bytes makeRleFileFromPlanes(const Planes &p, int bytesPerChannel) {
    std::vector<Bytes> rows;
    for (int c = 0; c < p.channels; ++c) {
        for (int y = 0; y < p.height; ++y) {
            Bytes row;
            // A packet's count has seven bits, so 127 samples is the most it holds: a width of 300
            // gives packets of 127, 127 and 46.
            for (int x = 0; x < p.width; x += 127) {
                int n = std::min(127, p.width - x);
                putSample(row, static_cast<std::uint16_t>(0x80 | n), bytesPerChannel);
                for (int k = 0; k < n; ++k)
                    putSample(row, const_cast<Planes &>(p).at(c, y, x + k), bytesPerChannel);
            }
            rows.push_back(row);
        }
    }
    return makeRleFile(p.width, p.height, p.channels, rows, bytesPerChannel);
}

BitmapDesc descFromProbe(const std::string &path, std::int32_t *probeStatus) {
    ImageFileInfo info{};
    std::int32_t status = toolkit::probeFile(module(), path.c_str(), &info);
    if (probeStatus) *probeStatus = status;
    BitmapDesc desc{};
    desc.width = info.width;
    desc.height = info.height;
    desc.bitsPerPixel = info.bitsPerPixel;
    desc.palette = kUnsetPalette;
    desc.viewPerspective = -1;
    desc.colorOrder = -1;
    desc.sizeBytes = -1;
    return desc;
}

LoadedRows loadAll(const std::string &path, BitmapDesc &desc, int stopOnCall,
                   std::int32_t stopResult) {
    LoadedRows out;
    // A width of 0 or less gives empty row copies instead of a huge unsigned size.
    const std::size_t rowBytes =
        desc.width > 0 ? static_cast<std::size_t>(desc.width) * (desc.bitsPerPixel / 8) : 0;
    out.status = toolkit::loadRows(
        module(), path.c_str(), desc,
        [&](const std::uint8_t *row, std::int32_t rowNumber, std::int32_t flags) {
            out.rows.emplace_back(row, row + rowBytes);
            out.rowNumbers.push_back(rowNumber);
            out.flags.push_back(flags);
            // The row is already stored, so the size is the number of this call, counted from 1,
            // and a stopOnCall of 0 never matches.
            return static_cast<int>(out.rows.size()) == stopOnCall ? stopResult : 1;
        });
    return out;
}

std::vector<std::int32_t> blockSizesAskedFor(const std::function<void()> &run) {
    std::vector<std::int32_t> sizes;
    hostTestRecord(
        [](void *context, HostEvent event, std::int32_t arg1, std::int32_t, std::int32_t) {
            if (event == HOST_EVENT_ALLOC) static_cast<std::vector<std::int32_t> *>(context)->push_back(arg1);
        },
        &sizes);
    run();
    // Recording must end before `sizes` goes out of scope, as the recorder holds its address.
    hostTestRecord(nullptr, nullptr);
    return sizes;
}

} // namespace testing_support
