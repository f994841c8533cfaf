// The host calls of whole loads and saves, recorded through the kernel's
// recorder: every open, close, read, write, seek, allocation and release, in
// order, with what it was asked and what it answered, and for loads every
// delivered row (its number, flags and bytes). Each log is held against the
// digest and length recorded from the module as it stood when this test was
// written, so that work on the codec's speed cannot change the number,
// order or sizes of the calls, nor what is delivered, unnoticed.
//
// The pictures are small but wide enough for the codec's block paths and
// long packets (200 and 300 samples), and their widths are no multiple of
// sixteen. When a log no longer matches, SGI_HOST_CALLS_DUMP=DIR writes each
// log to DIR/NAME.log, to be compared with one from the earlier module.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support.h"

using namespace testing_support;

namespace {

// One text line an event; handles are left out (the runtime picks them).
class Recording {
public:
    Recording() { hostTestRecord(&Recording::onCall, this); }
    ~Recording() { hostTestRecord(nullptr, nullptr); }
    Recording(const Recording &) = delete;
    Recording &operator=(const Recording &) = delete;

    void note(const std::string &line) { log_ += line + "\n"; }
    const std::string &log() const { return log_; }

private:
    static void SGI_CALL onCall(void *context, HostEvent event, std::int32_t arg1, std::int32_t arg2,
                                std::int32_t result) {
        static const char *const names[] = {"open", "close", "read", "write", "seek", "alloc", "free"};
        if (event == HOST_EVENT_OPEN) result = result >= 0 ? 1 : -1;
        char line[96];
        std::snprintf(line, sizeof line, "%s %ld %ld -> %ld", names[event], static_cast<long>(arg1),
                      static_cast<long>(arg2), static_cast<long>(result));
        static_cast<Recording *>(context)->note(line);
    }

    std::string log_;
};

// FNV-1a, 64 bits.
std::uint64_t digestOf(const std::string &text) {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (unsigned char ch : text) h = (h ^ ch) * 0x100000001b3u;
    return h;
}

std::size_t linesOf(const std::string &text) {
    std::size_t n = 0;
    for (char ch : text) n += ch == '\n';
    return n;
}

void expectLog(const std::string &name, const std::string &log, std::size_t lines,
               std::uint64_t digest) {
    if (const char *dir = std::getenv("SGI_HOST_CALLS_DUMP"))
        std::ofstream(std::string(dir) + "/" + name + ".log", std::ios::binary) << log;
    char actual[32];
    std::snprintf(actual, sizeof actual, "0x%016llx", static_cast<unsigned long long>(digestOf(log)));
    EXPECT_EQ(linesOf(log), lines) << name;
    EXPECT_EQ(digestOf(log), digest) << name << ": the log's digest is now " << actual;
}

// Flat stretches, ramps, short runs and noise in every channel, so that rows
// get every kind of packet, long ones too.
toolkit::Bitmap makeBitmap(std::int32_t width, std::int32_t height, std::int32_t bits) {
    toolkit::Bitmap b = toolkit::Bitmap::make(width, height, bits);
    std::uint32_t noise = 2463534242u;
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t *row = b.row(y);
        for (std::int32_t x = 0; x < width; ++x)
            for (int c = 0; c < b.channels(); ++c) {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                std::uint8_t v;
                const std::int32_t part = x * 5 / width;
                if (part == 0) v = static_cast<std::uint8_t>(30 * c + y / 2);       // flat
                else if (part == 1) v = static_cast<std::uint8_t>(x + 7 * y + c);  // ramp
                else if (part == 2) v = static_cast<std::uint8_t>((x / 3 + c) * 9); // runs of 3
                else if (part == 3) v = static_cast<std::uint8_t>(noise >> 24);     // noise
                else v = static_cast<std::uint8_t>((x / 2 % 2) * 200 + c);          // pairs
                row[x * b.channels() + c] = v;
            }
    }
    return b;
}

struct Case {
    const char *name;
    std::int32_t width, height, bits, format;
    std::size_t saveLines, loadLines;
    std::uint64_t saveDigest, loadDigest;
};

const Case kCases[] = {
    // name, width, height, bits, format; lines and digest of the save log, then of the load log
    {"verbatim-8", 301, 9, 8, SGI_VERBATIM_FORMAT_ID, 24, 35, 0x8b16e7e5d67cb838, 0x1b00aeb35b6b2dd6},
    {"verbatim-24", 211, 7, 24, SGI_VERBATIM_FORMAT_ID, 50, 57, 0xcfac029518357110, 0x80d4ea6b34a50cd3},
    {"verbatim-32", 199, 6, 32, SGI_VERBATIM_FORMAT_ID, 56, 62, 0x3716b40adedb44d0, 0x06c72b61d65068f4},
    {"rle-8", 301, 9, 8, SGI_RLE_FORMAT_ID, 53, 43, 0x7759a82dbe12cc10, 0xdbd969bdc15671dc},
    {"rle-24", 211, 7, 24, SGI_RLE_FORMAT_ID, 101, 65, 0x15166da3fb929b32, 0x6a4f6a87ec84f47b},
    {"rle-32", 199, 6, 32, SGI_RLE_FORMAT_ID, 113, 70, 0xce4684da690096c2, 0xaad1e6ea747fafe6},
    {"rle-24-narrow", 13, 5, 24, SGI_RLE_FORMAT_ID, 77, 51, 0xc4e532b4af3e8394, 0x37d2fe024816ebd2},
};

// The log of a load of `path`: the kernel calls, and each row as it is
// delivered. The probe that prepares the descriptor comes before it.
std::string recordLoad(const std::string &path, int stopOnCall = 0) {
    BitmapDesc desc = descFromProbe(path);
    const std::size_t rowBytes = static_cast<std::size_t>(desc.width) * (desc.bitsPerPixel / 8);
    int call = 0;
    hostTestReset();
    Recording recording;
    const std::int32_t status = toolkit::loadRows(
        module(), path.c_str(), desc, [&](const std::uint8_t *row, std::int32_t number, std::int32_t flags) {
            const std::string bytes(reinterpret_cast<const char *>(row), rowBytes);
            char line[96];
            std::snprintf(line, sizeof line, "row %ld %ld %016llx", static_cast<long>(number),
                          static_cast<long>(flags), static_cast<unsigned long long>(digestOf(bytes)));
            recording.note(line);
            return ++call == stopOnCall ? 0 : 1;
        });
    recording.note("status " + std::to_string(status));
    return recording.log();
}

TEST(HostCalls, SavesAndLoadsOfEveryKindMakeTheRecordedCalls) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = tempPath(std::string(c.name) + ".sgi");
        toolkit::Bitmap bitmap = makeBitmap(c.width, c.height, c.bits);
        std::string saveLog;
        {
            hostTestReset();
            Recording recording;
            recording.note("status " + std::to_string(toolkit::saveBitmap(
                                           module(), path.c_str(), bitmap, c.bits, c.format)));
            saveLog = recording.log();
        }
        expectLog(std::string(c.name) + "-save", saveLog, c.saveLines, c.saveDigest);

        expectLog(std::string(c.name) + "-load", recordLoad(path), c.loadLines, c.loadDigest);
        EXPECT_NOTHING_LEFT();
    }
}

// Files the module does not write: literal packets only, with the
// terminating zero some writers append, one and two bytes a sample; rows
// that expand to fewer samples than the width; a load the host stops.
TEST(HostCalls, LoadsOfOtherFilesMakeTheRecordedCalls) {
    struct Other {
        const char *name;
        Bytes file;
        int stopOnCall;
        std::size_t lines;
        std::uint64_t digest;
    };
    Planes planes = makePlanes(203, 5, 3, 7);
    Planes planes16 = makePlanes(37, 4, 4, 8, 2);
    // Row (c, y): a run of 100, then as many literal samples as c + y.
    std::vector<Bytes> shortRows;
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 4; ++y) {
            Bytes row = {100, static_cast<std::uint8_t>(c * 40 + y)};
            row.push_back(static_cast<std::uint8_t>(0x80 | (c + y)));
            for (int k = 0; k < c + y; ++k) row.push_back(static_cast<std::uint8_t>(k * 31));
            shortRows.push_back(row);
        }
    const Other others[] = {
        {"literals-24", makeRleFileFromPlanes(planes), 0, 51, 0x0374b1f962a39336},
        {"literals-32-16bit", makeRleFileFromPlanes(planes16, 2), 0, 52, 0x583c307437f573c6},
        {"verbatim-32-16bit", makeVerbatimFile(planes16, 2), 0, 44, 0x45f1740c3b1652be},
        {"short-rows-24", makeRleFile(160, 4, 3, shortRows), 0, 44, 0xa1f5fb0327110f06},
        {"stopped-24", makeRleFileFromPlanes(planes), 3, 37, 0x6c0911198bf4f31e},
    };
    for (const Other &o : others) {
        SCOPED_TRACE(o.name);
        const std::string path = tempPath(std::string(o.name) + ".sgi");
        writeFile(path, o.file);
        expectLog(std::string(o.name) + "-load", recordLoad(path, o.stopOnCall), o.lines, o.digest);
        EXPECT_NOTHING_LEFT();
    }
}

} // namespace
