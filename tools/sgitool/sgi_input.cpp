/*
 * Turns an SGI file into pixel rows for a writer by one of two routes. openSgiLayoutRows streams
 * rows through SgiLayoutRows with samples kept as the file has them, while loadSgiBitmap fills a
 * whole bitmap through the module and loadSgiInput wraps that bitmap as rows. Both routes check
 * the header, refuse a picture without pixels and start a DamageCheck. A damaged file is then
 * salvaged if `lenient` is set and refused through accept() if not.
 */
#include "sgitool/sgi_input.h"

#include <cstring>
#include <memory>

#include "common/messages.h"
#include "formats/picture.h"
#include "formats/sgi_facts.h"
#include "formats/sgi_read.h"
#include "formats/sgi_salvage.h"
#include "sgitool/command.h"
#include "sgitool/damage.h"

namespace sgitool {

namespace {

// The rows of sgitool's own reader, or of a salvage, as save takes them:
// top first, each once.
class SgiLayoutRows final : public ImageRows {
public:
    // desc_ describes what readRow gives, layout_ what readSamples gives. wide_ starts out with
    // four output channels and is replaced unless the file has two, so only grey and alpha is
    // widened; its output per pixel has to match desc_.bitsPerPixel, by which readRow copies.
    SgiLayoutRows(const SgiHeaderFacts &facts, bool salvaging)
        : salvaging_(salvaging), wide_(sgiLayout(facts), 4, 1) {
        desc_.width = static_cast<std::int32_t>(facts.width);
        desc_.height = static_cast<std::int32_t>(facts.height);
        desc_.bitsPerPixel = bitmapChannels(static_cast<int>(facts.channels)) * 8;
        desc_.viewPerspective = kRowsTopDown;
        layout_ = {static_cast<int>(facts.channels), facts.bytesPerSample};
        if (facts.channels != 2) wide_ = SampleConversion(sgiLayout(facts), static_cast<int>(facts.channels), 1);
    }
    // Only the one that `salvaging` names is opened, by openSgiLayoutRows after construction;
    // next() must not run before that.
    SgiReader reader;
    SgiSalvage salvage;

    bool readSamples(std::int32_t y, std::uint8_t *to) override {
        const std::uint8_t *row = next(y);
        if (row == nullptr) return false;
        std::memcpy(to, row, salvaging_ ? salvage.rowBytes() : reader.rowBytes());
        return true;
    }
    // At the descriptor's depth: 8-bit samples, grey and alpha as RGBA.
    bool readRow(std::int32_t y, std::uint8_t *to) override {
        // Takes its turn from the same counter as readSamples, so a row fetched by one can't be
        // fetched again by the other. At 24 bits, a row 100 pixels wide copies 300 bytes.
        const std::uint8_t *row = next(y);
        if (row == nullptr) return false;
        std::memcpy(to, wide_.convert(row), static_cast<std::size_t>(desc_.width) * (desc_.bitsPerPixel / 8));
        return true;
    }

private:
    // Both sources can only go forward, so `y` must equal the number of rows already asked for:
    // after rows 0 and 1 only 2 is accepted.
    const std::uint8_t *next(std::int32_t y) {
        if (y != delivered_) {
            failure_ = "the rows were asked for out of order";
            return nullptr;
        }
        // Counted before the read, so a row that failed can't be retried: asking for it again is
        // out of order.
        ++delivered_;
        const std::uint8_t *row = salvaging_ ? salvage.next(&failure_) : reader.next(&failure_);
        return row;
    }

    bool salvaging_;
    SampleConversion wide_;
    std::int32_t delivered_ = 0;
};

} // namespace

std::unique_ptr<ImageRows> openSgiLayoutRows(const std::string &path, long long size, const std::string &in,
                                             bool lenient, const Note &warn, std::string *failure) {
    const std::string shown = in == "-" ? kStdin : in;
    SgiHeaderFacts facts;
    std::string error = checkSgiHeader(path, size, &facts);
    // The comma drops what fail() returns and gives back the null pointer.
    if (!error.empty()) return fail(failure, shown, error), nullptr;
    if (facts.width == 0 || facts.height == 0)
        return fail(failure, shown, message::noPixels(facts.width, facts.height)), nullptr;
    // The whole file is checked first: the rows go out as they are read.
    DamageCheck damage;
    damage.start(path, true);
    const bool salvaging = lenient && !damage.damage().empty();
    auto rows = std::make_unique<SgiLayoutRows>(facts, salvaging);
    // Reached by an undamaged file, or by a damaged one without `lenient`; a refusal here comes
    // before any reader is opened.
    if (!salvaging &&
        !damage.accept(
            in, [&] { return loadRefusal(path, facts); },
            [&] { return salvageCount(path, facts, static_cast<std::uint64_t>(size)); },
            failure))
        return nullptr;
    if (salvaging) {
        if (!rows->salvage.open(path, facts, static_cast<std::uint64_t>(size), &error))
            return fail(failure, shown, error), nullptr;
        // Every row is salvaged before the first goes out: the warning
        // counts them.
        SalvageCount count;
        if (!countSalvage(path, facts, static_cast<std::uint64_t>(size), &count, &error))
            return fail(failure, shown, error), nullptr;
        warn(std::string(kProgram) + ": " + shown + ": " + damage.salvaged(count));
    } else if (!rows->reader.open(path, facts, &error)) {
        return fail(failure, shown, error), nullptr;
    }
    return rows;
}

// On false the bitmap may already be allocated and partly filled, so callers must not use it.
bool loadSgiBitmap(const toolkit::FilterModule &module, const std::string &path, long long size,
                   const std::string &in, bool lenient, const Note &warn, toolkit::Bitmap &bitmap,
                   std::string *failure) {
    const std::string shown = in == "-" ? kStdin : in;
    SgiHeaderFacts facts;
    std::string error = checkSgiHeader(path, size, &facts);
    if (!error.empty()) return fail(failure, shown, error);
    if (facts.width == 0 || facts.height == 0) return fail(failure, shown, message::noPixels(facts.width, facts.height));
    ImageFileInfo info{};
    std::int32_t status = toolkit::probeFile(module, path.c_str(), &info);
    if (status != STATUS_OK) return failStatus(failure, shown, status);
    // One, three or four channels of 8 bits; this also keeps the division by 8 below exact, as 24
    // bits give 3 channels.
    if (info.bitsPerPixel != 8 && info.bitsPerPixel != 24 && info.bitsPerPixel != 32)
        return fail(failure, shown, channelsRefusal(facts.channels));
    // With --lenient the check comes first, and a damaged file is salvaged
    // rather than loaded; otherwise it runs beside the load.
    DamageCheck damage;
    damage.start(path, lenient);
    if (!makeBitmap(info.width, info.height, info.bitsPerPixel / 8, bitmap, &error))
        return fail(failure, shown, error);
    if (lenient && !damage.damage().empty()) {
        SgiSalvage salvage;
        if (!salvage.open(path, facts, static_cast<std::uint64_t>(size), &error)) return fail(failure, shown, error);
        // Two-byte samples as the module loads them, one byte each.
        SampleConversion conversion(sgiLayout(facts), bitmap.channels(), 1);
        // Salvage gives the top row first and the bitmap keeps it last: with a height of 3 the
        // rows go to 2, 1, 0.
        for (std::int32_t y = info.height - 1; y >= 0; --y) {
            const std::uint8_t *row = salvage.next(&error);
            if (row == nullptr) return fail(failure, shown, error);
            if (bitmap.stride() != 0) std::memcpy(bitmap.row(y), conversion.convert(row), bitmap.stride());
        }
        // Given after the loop, once the salvage has gone through every row it counts.
        warn(std::string(kProgram) + ": " + shown + ": " + damage.salvaged(salvage.count()));
        return true;
    }
    // The descriptor as a host prepares it from the probe's answer; rows
    // must come top first, each once.
    BitmapDesc desc = bitmap.desc;
    std::int32_t delivered = 0;
    bool outOfOrder = false;
    status = toolkit::loadRows(module, path.c_str(), desc,
                               [&](const std::uint8_t *row, std::int32_t rowNumber, std::int32_t) -> std::int32_t {
                                   // With a height of 3 the row numbers must be 2, 1, 0. A
                                   // repeated or skipped row is turned down before it is copied.
                                   if (rowNumber != info.height - 1 - delivered) {
                                       outOfOrder = true;
                                       return 0;
                                   }
                                   ++delivered;
                                   if (bitmap.stride() != 0) std::memcpy(bitmap.row(rowNumber), row, bitmap.stride());
                                   return 1;
                               });
    // Asked before the load's own result is looked at, so a damaged file is reported as damaged
    // whatever status the module returned.
    if (!damage.accept(
            in, [&] { return loadRefusal(path, facts); },
            [&] { return salvageCount(path, facts, static_cast<std::uint64_t>(size)); },
            failure))
        return false;
    // Tested ahead of the status, so that this reason isn't hidden by the status of a load that
    // was cut short.
    if (outOfOrder) return fail(failure, shown, "the module delivered its rows out of order");
    // loadRefusal may name a more exact reason; when it has none, the plain status is reported
    // below.
    if (status == STATUS_NOT_THIS_FORMAT) {
        const std::string reason = loadRefusal(path, facts);
        if (!reason.empty()) return fail(failure, shown, reason);
    }
    if (status != STATUS_OK) return failStatus(failure, shown, status);
    // A good status alone isn't enough: two rows of three would leave one bitmap row never
    // written.
    if (delivered != info.height)
        return fail(failure, shown,
                    "the module delivered " + std::to_string(delivered) + " of " + std::to_string(info.height) +
                        " rows");
    return true;
}

// The bitmap moves into the returned rows, so they own the pixels and can give a row more than
// once, unlike SgiLayoutRows.
std::unique_ptr<ImageRows> loadSgiInput(const toolkit::FilterModule &module, const std::string &path, long long size,
                                        const std::string &in, bool lenient, const Note &warn, std::string *failure) {
    toolkit::Bitmap bitmap;
    if (!loadSgiBitmap(module, path, size, in, lenient, warn, bitmap, failure)) return nullptr;
    return bitmapRows(std::move(bitmap));
}

} // namespace sgitool
