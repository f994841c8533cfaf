// The toolkit side of the stand-in host: it loads the filter module, binds
// its entry points, builds the argument records, owns bitmaps and converts
// between depths.
#ifndef TOOLKIT_H
#define TOOLKIT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sgi_filter.h"

namespace toolkit {

// A loaded filter module with its entry points bound.
class FilterModule {
public:
    enum class Binding { ByName, ByOrdinal };

    // Null on failure, with the reason in *error.
    static std::unique_ptr<FilterModule> open(const std::string &path, Binding binding,
                                              std::string *error);
    ~FilterModule();
    FilterModule(const FilterModule &) = delete;
    FilterModule &operator=(const FilterModule &) = delete;

    // The export named so, or null.
    void *entryByName(const char *name) const;
    // The export at that ordinal, or null; Windows only (null elsewhere).
    void *entryByOrdinal(int ordinal) const;

    FltInfoFn info = nullptr;
    FltLoadFn load = nullptr;
    FltSaveFn save = nullptr;

private:
    explicit FilterModule(void *handle) : handle_(handle) {}
    void *handle_;
};

// The module's file name next to the running program, or where there is
// none, in the installed private library folder (cmake/install.cmake).
std::string defaultModulePath();

// The version a module file carries: a Windows DLL's version resource, a
// shared object's version note (owner "sgifilter"). A file without either
// says so with hasResource false.
struct ModuleVersion {
    bool hasResource = false;
    std::string fileVersion;    // "1.0.0"
    std::string productVersion; // "1.0.0"
    std::string description;    // "SGI image file filter module"
    std::string licence;        // "MIT License"
};

// Reads the version of the module file at `path` without loading it. False,
// with the reason in *error, when the file cannot be read.
bool moduleVersion(const std::string &path, ModuleVersion *version, std::string *error);

// A bitmap the toolkit owns: the descriptor the module sees and the pixels,
// channels() bytes a pixel, rows packed one after the other. Row r of the
// descriptor's numbering lies at r x stride(); with viewPerspective 2
// (ROWS_BOTTOM_UP) row 0 is the bottom row, otherwise the top row. The
// descriptor's depth is the one record of the pixel size.
struct Bitmap {
    BitmapDesc desc{};
    std::vector<std::uint8_t> pixels;

    // Zeroed pixels for the size and depth (8, 24 or 32 bits); throws
    // std::bad_alloc when they cannot be had.
    static Bitmap make(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel,
                       std::int32_t viewPerspective = ROWS_BOTTOM_UP);
    int channels() const { return desc.bitsPerPixel / 8; }
    std::size_t stride() const { return static_cast<std::size_t>(desc.width) * channels(); }
    std::uint8_t *row(std::int32_t r) { return pixels.data() + r * stride(); }
    const std::uint8_t *row(std::int32_t r) const { return pixels.data() + r * stride(); }
    // The bitmap row that holds picture row y counted from the top.
    std::int32_t rowFromTop(std::int32_t y) const {
        return desc.viewPerspective == ROWS_BOTTOM_UP ? desc.height - 1 - y : y;
    }
};

// Opens the file through the host kernel, probes it with fltInfo and closes
// it. STATUS_OPEN_FAILED when the file cannot be opened.
std::int32_t probeFile(const FilterModule &module, const char *path, ImageFileInfo *info);

// Receives each row as the module delivers it: interleaved bytes, the
// bottom-up row number and the row flags. Return 1 to go on; anything else
// stops the load and becomes its result. An exception thrown by the sink
// stops the load too; once the module has released everything, it goes on
// from loadRows() to the caller.
using RowSink = std::function<std::int32_t(const std::uint8_t *row, std::int32_t rowNumber,
                                           std::int32_t flags)>;

// Calls fltLoad with `desc` (prepared from a probe) and hands every row to
// `sink`.
std::int32_t loadRows(const FilterModule &module, const char *path, BitmapDesc &desc,
                      const RowSink &sink);

// Probes the file, prepares a bitmap from the answer and loads the file
// into it. The bitmap numbers its rows as viewPerspective says.
// STATUS_OUT_OF_MEMORY when the pixels cannot be held.
std::int32_t loadBitmap(const FilterModule &module, const char *path, Bitmap &out,
                        std::int32_t viewPerspective = ROWS_BOTTOM_UP);

// Fills `row` with bitmap row `rowNumber` (numbered as the descriptor handed
// to saveRows() says) at that descriptor's depth: width x channels bytes.
// Return false to stop the save (fltSave then returns 0). The module asks
// for rows 0 to height - 1 once for each channel it writes.
using RowSource = std::function<bool(std::int32_t rowNumber, std::uint8_t *row)>;

// Saves a picture that exists only as rows on request: `desc` gives its
// width, height, depth (8, 24 or 32) and the view perspective by which its
// rows are numbered; each row is converted from that depth to
// requestedBitsPerPixel (8, 24 or 32) and written in the given format
// (SGI_VERBATIM_FORMAT_ID or SGI_RLE_FORMAT_ID). No more than two rows are
// held. An exception from the source or the conversion stops the save and is
// thrown on once the module has returned.
std::int32_t saveRows(const FilterModule &module, const char *path, const BitmapDesc &desc,
                      std::int32_t requestedBitsPerPixel, std::int32_t format,
                      const RowSource &source);

// saveRows() with the bitmap's rows as the source.
std::int32_t saveBitmap(const FilterModule &module, const char *path, Bitmap &bitmap,
                        std::int32_t requestedBitsPerPixel, std::int32_t format);

// Brings `width` pixels from srcChannels to dstChannels bytes a pixel (1, 3
// or 4): grey to colour copies grey into red, green and blue; colour to grey
// takes the luma (77 R + 150 G + 29 B + 128) >> 8; three to four adds alpha
// 255; four to three drops alpha.
void convertRow(const std::uint8_t *src, int srcChannels, std::uint8_t *dst, int dstChannels,
                std::int32_t width);

} // namespace toolkit

#endif
