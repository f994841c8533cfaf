// sgibench: times fltLoad and fltSave in process, through the stand-in host,
// on 4096 x 4096 pictures (photograph, synthetic, noise) at 8, 24 and 32
// bits per pixel, verbatim and run-length, and sets each time against the
// floor the interface itself allows on this machine:
//
//   load floor  the same seeks and reads through the same kernel: the header,
//               both tables once, then per row (top down) and channel one
//               seek and one read of exactly the bytes the loader reads; no
//               decoding, no interleaving, no delivery.
//   save floor  the same seeks and writes of the same bytes, already encoded
//               (taken from the file the module wrote), through the same
//               kernel, plus the host's conversion of each row once per
//               channel: what any saver behind this interface must pay.
//   one call    the whole file in a single read or write, for scale: the
//               difference to the floor is what the interface's per-row
//               calls cost.
//
// The host side is as cheap as a real host's: the row callback copies each
// delivered row into a preallocated bitmap, and the save row source hands
// out rows of a preallocated bitmap (a memcpy at the bitmap's own depth).
//
// Every figure is the median of --runs runs; floor and module runs
// alternate, so that drift hits both alike. Memory is the peak resident set
// beyond the resident set just before the call, and the module's own peak
// of live host allocations as the kernel's counters show it. The resident
// set comes from the kernel's high-water mark, reset through
// /proc/self/clear_refs, on Linux; on Windows from the process memory
// counters (GetProcessMemoryInfo), whose peak cannot be reset: there the
// working set is sampled at every 64th row the host hands over or
// receives, in one more call of its own, untimed.
//
// The program builds for both targets; files go to /dev/shm where it
// exists (under Wine too), otherwise to the temporary folder.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#endif

#include "sgi_host_kernel.h"
#include "host_test.h"
#include "pictures.h"
#include "toolkit.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---- Resident memory -----------------------------------------------------

#ifdef _WIN32
// The working set and its peak, in KiB; -1 when the counters cannot be read.
long workingSetKiB(bool peak) {
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
    return static_cast<long>((peak ? counters.PeakWorkingSetSize : counters.WorkingSetSize) / 1024);
}
long residentKiB() { return workingSetKiB(false); }
long peakResidentKiB() { return workingSetKiB(true); }
bool resetPeakRss() { return false; } // Windows keeps the peak for the life of the process

#else
long statusKiB(const char *key) {
    std::FILE *f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long value = -1;
    std::size_t keyLen = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, keyLen) == 0 && line[keyLen] == ':') {
            value = std::strtol(line + keyLen + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return value;
}
long residentKiB() { return statusKiB("VmRSS"); }
long peakResidentKiB() { return statusKiB("VmHWM"); }

// Sets the high-water mark back to the current resident set (Linux 4.0 on).
bool resetPeakRss() {
    std::FILE *f = std::fopen("/proc/self/clear_refs", "we");
    if (f == nullptr) return false;
    bool ok = std::fputc('5', f) != EOF;
    return std::fclose(f) == 0 && ok;
}
#endif

#ifdef _WIN32
// The peak cannot be reset: the resident set is sampled instead, in calls
// of their own.
constexpr bool kSampledMemory = true;
#else
constexpr bool kSampledMemory = false;
#endif

struct MemoryProbe;
// The probe that samples, during a sampled call.
MemoryProbe *sampling = nullptr;

struct MemoryProbe {
    long baseKiB = -1;
    long sampledKiB = -1;
    bool sampled = false;
    std::uint32_t liveBefore = 0;
    // Sampled: this call is measured by sampling (Windows), not timed.
    void start(bool sampledCall = false) {
        hostTestReset();
        liveBefore = hostTestLiveBytes();
        sampled = sampledCall;
        if (sampled) {
            baseKiB = sampledKiB = residentKiB();
            sampling = this;
        } else {
            baseKiB = !kSampledMemory && resetPeakRss() ? residentKiB() : -1;
        }
    }
    void sample(std::int32_t rowNumber) {
        if (rowNumber % 64 == 0) sampledKiB = std::max(sampledKiB, residentKiB());
    }
    long peakRssKiB() {
        if (sampled) {
            sampling = nullptr;
            long peak = std::max(sampledKiB, residentKiB());
            return baseKiB < 0 || peak < 0 ? -1 : peak - baseKiB;
        }
        long hwm = kSampledMemory ? -1 : peakResidentKiB();
        return baseKiB < 0 || hwm < 0 ? -1 : hwm - baseKiB;
    }
    std::uint32_t modulePeakBytes() const { return hostTestPeakBytes() - liveBefore; }
};

// ---- The host's side -----------------------------------------------------

// Load: each delivered row goes into its place in a preallocated bitmap.
struct LoadTarget {
    std::uint8_t *pixels;
    std::size_t stride;
    std::int32_t height;
};

int32_t SGI_CALL copyRow(void *userData, BitmapDesc *, const uint8_t *row, int32_t, int32_t rowNumber,
                         int32_t, void *) {
    auto *target = static_cast<LoadTarget *>(userData);
    if (rowNumber < 0 || rowNumber >= target->height) return 0;
    if (sampling) sampling->sample(rowNumber);
    std::memcpy(target->pixels + static_cast<std::size_t>(rowNumber) * target->stride, row, target->stride);
    return 1;
}

// Save: rows of a preallocated bitmap at the requested depth.
struct SaveSource {
    const toolkit::Bitmap *bitmap;
    std::uint8_t *rowBuffer; // width x 4 bytes
    int outChannels;
};

int32_t SGI_CALL prepareRows(BitmapDesc *, void **saveHandle, int32_t requestedBitsPerPixel, uint32_t *,
                             uint8_t **rowData, int32_t, void *hostSaveValue1, void *, void **) {
    auto *source = static_cast<SaveSource *>(hostSaveValue1);
    source->outChannels = requestedBitsPerPixel / 8;
    *saveHandle = source;
    *rowData = source->rowBuffer;
    return 1;
}

int32_t SGI_CALL getRows(BitmapDesc *, void *saveHandle, uint8_t *rowData, int32_t rowNumber, int32_t,
                         uint32_t, void *, void *, void *) {
    auto *source = static_cast<SaveSource *>(saveHandle);
    const toolkit::Bitmap &b = *source->bitmap;
    if (rowNumber < 0 || rowNumber >= b.desc.height) return 0;
    if (sampling) sampling->sample(rowNumber);
    if (source->outChannels == b.channels())
        std::memcpy(rowData, b.row(rowNumber), b.stride());
    else
        toolkit::convertRow(b.row(rowNumber), b.channels(), rowData, source->outChannels, b.desc.width);
    return 1;
}

int32_t SGI_CALL releaseRows(BitmapDesc *, void **, uint32_t *, uint8_t **, void **) { return 1; }

// ---- Files ---------------------------------------------------------------

std::vector<std::uint8_t> readWholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void removeFile(const std::string &path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

std::uint32_t be32(const std::uint8_t *p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// ---- The floors ----------------------------------------------------------

struct Shape {
    bool rle;
    std::int32_t width, height, channels;
    std::uint32_t planeSize() const { return static_cast<std::uint32_t>(width) * height; }
    std::uint32_t tableBytes() const { return 4u * height * channels; }
};

// The loader's reads without its work: false when a read comes up short.
bool loadFloor(const std::string &path, const Shape &s, std::vector<std::uint8_t> &tables,
               std::vector<std::uint8_t> &rowBuffer) {
    std::int32_t fh = hostFileOpen(path.c_str(), HOST_O_BINARY, HOST_S_IREAD);
    if (fh < 0) return false;
    bool ok = true;
    std::uint8_t header[512];
    ok &= hostFileRead(fh, header, sizeof header) == static_cast<int32_t>(sizeof header);
    const std::uint32_t tb = s.tableBytes();
    const std::uint8_t *starts = tables.data(), *lengths = tables.data() + tb;
    if (s.rle) {
        ok &= hostFileRead(fh, tables.data(), tb) == static_cast<int32_t>(tb);
        ok &= hostFileRead(fh, tables.data() + tb, tb) == static_cast<int32_t>(tb);
    }
    for (std::int32_t y = s.height - 1; ok && y >= 0; --y) {
        for (std::int32_t c = 0; c < s.channels; ++c) {
            if (s.rle) {
                std::uint32_t index = 4u * (static_cast<std::uint32_t>(c) * s.height + y);
                std::uint32_t start = be32(starts + index), length = be32(lengths + index);
                if (length > rowBuffer.size()) return hostFileClose(fh), false;
                hostFileSeek(fh, static_cast<int32_t>(start), HOST_SEEK_SET);
                ok &= hostFileRead(fh, rowBuffer.data(), length) == static_cast<int32_t>(length);
            } else {
                hostFileSeek(fh, static_cast<int32_t>(512 + c * s.planeSize() + y * static_cast<std::uint32_t>(s.width)),
                             HOST_SEEK_SET);
                ok &= hostFileRead(fh, rowBuffer.data(), s.width) == s.width;
            }
        }
    }
    hostFileClose(fh);
    return ok;
}

// The saver's writes of the bytes it wrote, with the host's conversion of
// every row once per channel. `file` is the module's output for this case.
bool saveFloor(const std::string &path, const Shape &s, const std::vector<std::uint8_t> &file,
               toolkit::Bitmap &bitmap, SaveSource &source) {
    const std::uint32_t tb = s.tableBytes();
    BitmapDesc *desc = &bitmap.desc;
    void *handle = nullptr, *extra = nullptr;
    std::uint32_t word = 0;
    std::uint8_t *rowData = nullptr;
    prepareRows(desc, &handle, s.channels * 8, &word, &rowData, 1, &source, nullptr, &extra);
    std::int32_t fh = hostFileOpen(path.c_str(), HOST_O_BINARY | HOST_O_CREAT | HOST_O_TRUNC | HOST_O_RDWR,
                                   HOST_S_IWRITE);
    bool ok = fh >= 0;
    const std::uint8_t filler = 0x30;
    if (ok) ok &= hostFileWrite(fh, file.data(), 512) == 512;
    if (ok && s.rle && tb > 0) {
        hostFileSeek(fh, static_cast<int32_t>(2 * tb - 1), HOST_SEEK_CUR);
        ok &= hostFileWrite(fh, &filler, 1) == 1;
    } else if (ok && !s.rle && s.channels != 1 && s.planeSize() > 0) {
        hostFileSeek(fh, static_cast<int32_t>(s.planeSize() * s.channels - 1), HOST_SEEK_CUR);
        hostFileWrite(fh, &filler, 1);
    }
    for (std::int32_t c = 0; ok && c < s.channels; ++c) {
        for (std::int32_t j = 0; ok && j < s.height; ++j) {
            ok &= getRows(desc, handle, rowData, j, 1, word, &source, nullptr, extra) == 1;
            if (s.rle) {
                std::uint32_t index = 4u * (static_cast<std::uint32_t>(c) * s.height + j);
                std::uint32_t start = be32(file.data() + 512 + index), length = be32(file.data() + 512 + tb + index);
                hostFileSeek(fh, 0, HOST_SEEK_CUR);
                ok &= hostFileWrite(fh, file.data() + start, length) == static_cast<int32_t>(length);
            } else {
                std::uint32_t at = 512 + c * s.planeSize() + j * static_cast<std::uint32_t>(s.width);
                hostFileSeek(fh, static_cast<int32_t>(at), HOST_SEEK_SET);
                ok &= hostFileWrite(fh, file.data() + at, s.width) == s.width;
            }
        }
    }
    if (ok && s.rle) {
        hostFileSeek(fh, 512, HOST_SEEK_SET);
        ok &= hostFileWrite(fh, file.data() + 512, tb) == static_cast<int32_t>(tb);
        ok &= hostFileWrite(fh, file.data() + 512 + tb, tb) == static_cast<int32_t>(tb);
    }
    releaseRows(desc, &handle, &word, &rowData, &extra);
    if (fh >= 0) hostFileClose(fh);
    return ok;
}

// The whole file in one call, for scale: what the per-row seeks and reads
// (or writes) of the interface cost over a single transfer.
bool readInOne(const std::string &path, std::vector<std::uint8_t> &buffer) {
    std::int32_t fh = hostFileOpen(path.c_str(), HOST_O_BINARY, HOST_S_IREAD);
    if (fh < 0) return false;
    bool ok = hostFileRead(fh, buffer.data(), static_cast<uint32_t>(buffer.size())) ==
              static_cast<int32_t>(buffer.size());
    hostFileClose(fh);
    return ok;
}

bool writeInOne(const std::string &path, const std::vector<std::uint8_t> &file) {
    std::int32_t fh = hostFileOpen(path.c_str(), HOST_O_BINARY | HOST_O_CREAT | HOST_O_TRUNC | HOST_O_RDWR,
                                   HOST_S_IWRITE);
    if (fh < 0) return false;
    bool ok = hostFileWrite(fh, file.data(), static_cast<uint32_t>(file.size())) ==
              static_cast<int32_t>(file.size());
    hostFileClose(fh);
    return ok;
}

// ---- One case --------------------------------------------------------------

struct Figures {
    bool ran = false;
    std::string note; // why it did not run, or what went wrong
    double ms = 0, floorMs = 0, oneCallMs = 0;
    double versusMs = 0; // the --versus module's median, timed in turn with ours
    long rssKiB = -1;
    std::uint32_t modulePeak = 0;
    long long fileBytes = 0;
};

struct Options {
    int runs = 7;
    std::int32_t size = 4096;
    std::string photo = "/usr/share/backgrounds/Infinite-Sea_by_Aury88.jpg";
    std::string dir;
    std::string only;     // comma-separated case names or parts of them
    bool doLoad = true, doSave = true, floors = true, keep = false;
    std::string module;
    std::string versus; // a second module (an earlier build) timed in turn with this one
};

bool selected(const Options &o, const std::string &name) {
    if (o.only.empty()) return true;
    std::size_t from = 0;
    while (from <= o.only.size()) {
        std::size_t comma = o.only.find(',', from);
        std::string part = o.only.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (!part.empty() && name.find(part) != std::string::npos) return true;
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return false;
}

std::int32_t timedSave(const toolkit::FilterModule &module, const std::string &path, toolkit::Bitmap &bitmap,
                       SaveSource &source, std::int32_t format, double *ms, MemoryProbe *memory,
                       bool sampled = false) {
    FilterSaveArgs args{};
    args.fileName = path.c_str();
    args.bitmap = &bitmap.desc;
    args.requestedBitsPerPixel = bitmap.channels() * 8;
    args.format = format;
    args.hostSaveValue1 = &source;
    args.prepare = prepareRows;
    args.getRows = getRows;
    args.release = releaseRows;
    if (memory) memory->start(sampled);
    Clock::time_point t0 = Clock::now();
    std::int32_t status = module.save(&args);
    *ms = msSince(t0);
    return status;
}

std::int32_t timedLoad(const toolkit::FilterModule &module, const std::string &path, const ImageFileInfo &info,
                       toolkit::Bitmap &target, double *ms, MemoryProbe *memory, bool sampled = false) {
    BitmapDesc desc{};
    desc.width = info.width;
    desc.height = info.height;
    desc.bitsPerPixel = info.bitsPerPixel;
    LoadTarget sink{target.pixels.data(), target.stride(), target.desc.height};
    FilterLoadArgs args{};
    args.fileName = path.c_str();
    args.bitmap = &desc;
    args.rowCallback = copyRow;
    args.userData = &sink;
    if (memory) memory->start(sampled);
    Clock::time_point t0 = Clock::now();
    std::int32_t status = module.load(&args);
    *ms = msSince(t0);
    return status;
}

// Times --runs rounds of this module (ours), the --versus module (theirs,
// when there is one) and the floor, their order alternating from round to
// round, and puts the medians and the memory figures into `f`. On Windows
// the memory comes from one more, sampled call of ours. Returns the last
// status of ours.
template <class Ours, class Theirs, class Floor>
std::int32_t measure(const Options &o, bool withVersus, Figures &f, const char *what, Ours ours,
                     Theirs theirs, Floor floorOnce) {
    std::int32_t status = STATUS_OK;
    std::vector<double> mine, floor, oneCall, other;
    for (int r = 0; r < o.runs && status == STATUS_OK; ++r) {
        MemoryProbe memory;
        auto one = [&] {
            double ms = 0;
            status = ours(&ms, &memory, false);
            mine.push_back(ms);
            f.rssKiB = std::max(f.rssKiB, memory.peakRssKiB());
            f.modulePeak = std::max(f.modulePeak, memory.modulePeakBytes());
        };
        auto otherOnce = [&] {
            if (!withVersus) return;
            double ms = 0;
            theirs(&ms);
            other.push_back(ms);
        };
        auto floorRun = [&] {
            if (!o.floors) return;
            double floorMs = 0, oneCallMs = 0;
            floorOnce(&floorMs, &oneCallMs);
            floor.push_back(floorMs);
            oneCall.push_back(oneCallMs);
        };
        if (r % 2) one(), otherOnce(), floorRun();
        else floorRun(), otherOnce(), one();
    }
    if (kSampledMemory && status == STATUS_OK) {
        MemoryProbe memory;
        double ms = 0;
        status = ours(&ms, &memory, true);
        f.rssKiB = memory.peakRssKiB();
    }
    if (status != STATUS_OK) f.note = std::string(what) + " returned " + std::to_string(status);
    f.ran = status == STATUS_OK;
    f.ms = median(mine);
    f.floorMs = median(floor);
    f.oneCallMs = median(oneCall);
    f.versusMs = median(other);
    return status;
}

void runCase(const Options &o, const toolkit::FilterModule &module, const toolkit::FilterModule *versus,
             const std::string &name,
             toolkit::Bitmap &source, bool rle, toolkit::Bitmap &loaded, Figures &save, Figures &load) {
    const std::string path = o.dir + "/" + name + ".sgi";
    const std::string floorPath = o.dir + "/" + name + ".floor.sgi";
    const std::int32_t format = rle ? SGI_RLE_FORMAT_ID : SGI_VERBATIM_FORMAT_ID;
    const Shape shape{rle, source.desc.width, source.desc.height, source.channels()};
    std::vector<std::uint8_t> rowBuffer(static_cast<std::size_t>(source.desc.width) * 4);
    SaveSource saveSource{&source, rowBuffer.data(), source.channels()};

    // The file is the module's own: saved once before anything is timed,
    // whether or not saves are measured.
    double ms = 0;
    std::int32_t status = timedSave(module, path, source, saveSource, format, &ms, nullptr);
    if (status != STATUS_OK) {
        save.note = load.note = "fltSave returned " + std::to_string(status);
        return;
    }
    std::vector<std::uint8_t> file = readWholeFile(path);
    save.fileBytes = static_cast<long long>(file.size());

    if (o.doSave) {
        bool floorOk = !o.floors || (saveFloor(floorPath, shape, file, source, saveSource) &&
                                     readWholeFile(floorPath) == file);
        if (!floorOk) save.note = "the save floor did not reproduce the module's file";
        const std::string versusPath = o.dir + "/" + name + ".versus.sgi";
        if (versus != nullptr && (timedSave(*versus, versusPath, source, saveSource, format, &ms, nullptr) != STATUS_OK ||
                                  readWholeFile(versusPath) != file))
            save.note = "the --versus module wrote another file";
        status = measure(
            o, versus != nullptr, save, "fltSave",
            [&](double *t, MemoryProbe *memory, bool sampled) {
                return timedSave(module, path, source, saveSource, format, t, memory, sampled);
            },
            [&](double *t) { timedSave(*versus, versusPath, source, saveSource, format, t, nullptr); },
            [&](double *floorMs, double *oneCallMs) {
                Clock::time_point t0 = Clock::now();
                saveFloor(floorPath, shape, file, source, saveSource);
                *floorMs = msSince(t0);
                t0 = Clock::now();
                writeInOne(floorPath, file);
                *oneCallMs = msSince(t0);
            });
        removeFile(versusPath);
        removeFile(floorPath);
    }

    if (o.doLoad) {
        ImageFileInfo info{};
        status = toolkit::probeFile(module, path.c_str(), &info);
        if (status != STATUS_OK) {
            load.note = "fltInfo returned " + std::to_string(status);
            return;
        }
        // The first, untimed load also shows that the pixels come back.
        std::fill(loaded.pixels.begin(), loaded.pixels.end(), std::uint8_t{0x5A});
        status = timedLoad(module, path, info, loaded, &ms, nullptr);
        if (status != STATUS_OK) {
            load.note = "fltLoad returned " + std::to_string(status);
            return;
        }
        if (loaded.pixels != source.pixels) load.note = "loaded pixels differ from the saved ones";
        std::vector<std::uint8_t> tables(2 * static_cast<std::size_t>(shape.tableBytes()));
        std::vector<std::uint8_t> readBuffer(2 * static_cast<std::size_t>(shape.width) + 16);
        if (o.floors && !loadFloor(path, shape, tables, readBuffer))
            load.note = "the load floor could not read the file";
        std::vector<std::uint8_t> wholeFile(file.size(), 1);
        if (versus != nullptr) {
            toolkit::Bitmap theirs = toolkit::Bitmap::make(loaded.desc.width, loaded.desc.height, loaded.desc.bitsPerPixel);
            if (timedLoad(*versus, path, info, theirs, &ms, nullptr) != STATUS_OK || theirs.pixels != loaded.pixels)
                load.note = "the --versus module delivered other pixels";
        }
        status = measure(
            o, versus != nullptr, load, "fltLoad",
            [&](double *t, MemoryProbe *memory, bool sampled) {
                return timedLoad(module, path, info, loaded, t, memory, sampled);
            },
            [&](double *t) { timedLoad(*versus, path, info, loaded, t, nullptr); },
            [&](double *floorMs, double *oneCallMs) {
                Clock::time_point t0 = Clock::now();
                loadFloor(path, shape, tables, readBuffer);
                *floorMs = msSince(t0);
                t0 = Clock::now();
                readInOne(path, wholeFile);
                *oneCallMs = msSince(t0);
            });
    }
    if (!o.keep) removeFile(path);
}

// ---- Report ----------------------------------------------------------------

struct Row {
    std::string name;
    double pixelBytes;
    Figures figures;
};

void printTable(const char *title, const std::vector<Row> &rows, bool withFile) {
    std::printf("\n%s\n\n", title);
    std::printf("| case                    | median ms |    MB/s | floor ms | of floor | one call ms | RSS+ KiB | module peak KiB |%s\n",
                withFile ? "   file bytes | of raw |" : "");
    std::printf("|-------------------------|----------:|--------:|---------:|---------:|------------:|---------:|----------------:|%s\n",
                withFile ? "-------------:|-------:|" : "");
    for (const Row &r : rows) {
        const Figures &f = r.figures;
        if (!f.ran) {
            std::printf("| %-23s | %s\n", r.name.c_str(), f.note.empty() ? "not run" : f.note.c_str());
            continue;
        }
        char floorMs[32] = "-", share[32] = "-", oneCall[32] = "-";
        if (f.floorMs > 0) {
            std::snprintf(floorMs, sizeof floorMs, "%.1f", f.floorMs);
            std::snprintf(share, sizeof share, "%.0f %%", 100.0 * f.floorMs / f.ms);
            std::snprintf(oneCall, sizeof oneCall, "%.1f", f.oneCallMs);
        }
        std::printf("| %-23s | %9.1f | %7.0f | %8s | %8s | %11s | %8ld | %15.1f |", r.name.c_str(), f.ms,
                    r.pixelBytes / (f.ms / 1000.0) / 1e6, floorMs, share, oneCall, f.rssKiB, f.modulePeak / 1024.0);
        if (withFile)
            std::printf(" %12lld | %6.3f |", f.fileBytes, static_cast<double>(f.fileBytes) / r.pixelBytes);
        if (!f.note.empty()) std::printf(" %s", f.note.c_str());
        std::printf("\n");
    }
}

// Ours against the --versus module, case by case.
void printVersus(const char *title, const std::vector<Row> &rows, const std::string &versus) {
    std::printf("\n%s: this module against %s, timed in turn\n\n", title, versus.c_str());
    std::printf("| case                    |   ours ms | versus ms | ours / versus |\n");
    std::printf("|-------------------------|----------:|----------:|--------------:|\n");
    for (const Row &r : rows) {
        const Figures &f = r.figures;
        if (!f.ran || f.versusMs <= 0) continue;
        std::printf("| %-23s | %9.1f | %9.1f | %13.3f |\n", r.name.c_str(), f.ms, f.versusMs, f.ms / f.versusMs);
    }
}

void printMemcpy(const Options &o) {
    std::printf("\nmemcpy of the pixel data (%d x %d), median of %d:\n\n", static_cast<int>(o.size),
                static_cast<int>(o.size), o.runs);
    for (int channels : {1, 3, 4}) {
        std::size_t n = static_cast<std::size_t>(o.size) * o.size * channels;
        std::vector<std::uint8_t> a(n, 1), b(n, 2);
        std::vector<double> t;
        for (int r = 0; r < o.runs; ++r) {
            Clock::time_point t0 = Clock::now();
            std::memcpy(b.data(), a.data(), n);
            t.push_back(msSince(t0));
            a[r] = b[n - 1 - r]; // keeps the copies from being folded away
        }
        double ms = median(t);
        std::printf("  %d channel%s %10zu bytes %7.2f ms %7.0f MB/s\n", channels, channels == 1 ? " " : "s", n, ms,
                    n / (ms / 1000.0) / 1e6);
    }
}

int usage() {
    std::fprintf(stderr,
                 "usage: sgibench [--runs N] [--size N] [--photo FILE.jpg] [--dir DIR] [--only NAME,...]\n"
                 "                [--load-only | --save-only] [--no-floor] [--keep] [--module FILE]\n"
                 "                [--versus FILE]   (a second module, e.g. an earlier build, timed in turn)\n"
                 "       sgibench --write-inputs DIR   (the pictures as PAM files, then stop)\n"
                 "       sgibench --memcpy             (the memcpy floor only)\n"
                 "Cases are named CONTENT-BITS-STORAGE, e.g. photo-24-rle, noise-8-verbatim.\n");
    return 2;
}

const bench::Content kContents[] = {bench::Content::Photo, bench::Content::Synthetic, bench::Content::Noise};

} // namespace

int main(int argc, char **argv) {
    Options o;
    std::string writeInputs;
    bool memcpyOnly = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        const char *v = nullptr;
        if (a == "--runs" && (v = value())) o.runs = std::max(1, std::atoi(v));
        else if (a == "--size" && (v = value())) o.size = std::max(1, std::atoi(v));
        else if (a == "--photo" && (v = value())) o.photo = v;
        else if (a == "--dir" && (v = value())) o.dir = v;
        else if (a == "--only" && (v = value())) o.only = v;
        else if (a == "--module" && (v = value())) o.module = v;
        else if (a == "--versus" && (v = value())) o.versus = v;
        else if (a == "--write-inputs" && (v = value())) writeInputs = v;
        else if (a == "--load-only") o.doSave = false;
        else if (a == "--save-only") o.doLoad = false;
        else if (a == "--no-floor") o.floors = false;
        else if (a == "--keep") o.keep = true;
        else if (a == "--memcpy") memcpyOnly = true;
        else return usage();
    }
    if (memcpyOnly) {
        printMemcpy(o);
        return 0;
    }

    if (!writeInputs.empty()) {
        for (bench::Content content : kContents) {
            std::string error;
            bench::Picture rgba = bench::makeRgba(content, o.size, o.photo, &error);
            if (rgba.pixels.empty()) {
                std::fprintf(stderr, "sgibench: %s\n", error.c_str());
                return 1;
            }
            static const char *const kSuffix[] = {"", "grey", "", "rgb", "rgba"};
            for (int channels : {1, 3, 4}) {
                std::string path = writeInputs + "/" + bench::contentName(content) + "-" + kSuffix[channels] + ".pam";
                if (!bench::writePam(path, bench::withChannels(rgba, content, channels))) {
                    std::fprintf(stderr, "sgibench: cannot write %s\n", path.c_str());
                    return 1;
                }
            }
        }
        return 0;
    }

    std::string error;
    std::unique_ptr<toolkit::FilterModule> module = toolkit::FilterModule::open(
        o.module.empty() ? toolkit::defaultModulePath() : o.module, toolkit::FilterModule::Binding::ByName, &error);
    if (!module) {
        std::fprintf(stderr, "sgibench: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<toolkit::FilterModule> versus;
    if (!o.versus.empty()) {
        versus = toolkit::FilterModule::open(o.versus, toolkit::FilterModule::Binding::ByName, &error);
        if (!versus) {
            std::fprintf(stderr, "sgibench: %s\n", error.c_str());
            return 1;
        }
    }
    bool ownDir = o.dir.empty();
    if (ownDir) {
        std::error_code error;
        std::filesystem::path base = "/dev/shm";
        if (!std::filesystem::is_directory(base, error)) base = std::filesystem::temp_directory_path(error);
        o.dir = (base / ("sgibench." + std::to_string(std::random_device{}()))).string();
        if (!std::filesystem::create_directory(o.dir, error)) {
            std::fprintf(stderr, "sgibench: cannot create %s\n", o.dir.c_str());
            return 1;
        }
    }

    std::printf("sgibench: %d x %d, median of %d runs, files in %s\n", static_cast<int>(o.size),
                static_cast<int>(o.size), o.runs, o.dir.c_str());
    std::printf("MB/s counts pixel data (width x height x channels) in 10^6 bytes; \"of floor\" is floor time /\n"
                "our time; \"one call\" moves the whole file in a single read or write, for scale; RSS+ is the\n"
                "peak resident set beyond the one before the call%s.\n",
                kSampledMemory ? " (the working set sampled at every 64th row, in a call of its own)" : "");
    std::fflush(stdout);

    std::vector<Row> loads, saves;
    for (bench::Content content : kContents) {
        bench::Picture rgba;
        for (int channels : {1, 3, 4}) {
            for (bool rle : {false, true}) {
                std::string name = std::string(bench::contentName(content)) + "-" + std::to_string(channels * 8) +
                                   (rle ? "-rle" : "-verbatim");
                if (!selected(o, name)) continue;
                if (rgba.pixels.empty()) {
                    rgba = bench::makeRgba(content, o.size, o.photo, &error);
                    if (rgba.pixels.empty()) {
                        std::fprintf(stderr, "sgibench: %s\n", error.c_str());
                        return 1;
                    }
                }
                bench::Picture picture = bench::withChannels(rgba, content, channels);
                toolkit::Bitmap source = toolkit::Bitmap::make(o.size, o.size, channels * 8);
                for (std::int32_t y = 0; y < o.size; ++y)
                    std::memcpy(source.row(source.rowFromTop(y)), picture.row(y), source.stride());
                toolkit::Bitmap loaded = toolkit::Bitmap::make(o.size, o.size, channels * 8);
                Figures save, load;
                std::fprintf(stderr, "sgibench: %s\n", name.c_str());
                runCase(o, *module, versus.get(), name, source, rle, loaded, save, load);
                double pixelBytes = static_cast<double>(source.pixels.size());
                if (o.doLoad) loads.push_back({name, pixelBytes, load});
                if (o.doSave) saves.push_back({name, pixelBytes, save});
            }
        }
    }
    if (o.doLoad) printTable("fltLoad (floor: the loader's seeks and reads alone)", loads, false);
    if (o.doSave)
        printTable("fltSave (floor: the saver's seeks and writes of the same bytes, plus the host's row conversion "
                   "once per channel)",
                   saves, true);
    if (versus && o.doLoad) printVersus("fltLoad", loads, o.versus);
    if (versus && o.doSave) printVersus("fltSave", saves, o.versus);
    printMemcpy(o);
    if (ownDir && !o.keep) {
        std::error_code ignored;
        std::filesystem::remove(o.dir, ignored);
    }
    return 0;
}
